#pragma once

// A TCP relay on loopback between a desk and its server, run on its own thread so that it keeps
// going while the desk's thread waits: it forwards, pauses (takes nothing more, as a network
// that stopped forwarding while both ends stay connected), holds a connection's replies from a
// chosen statement on (an answer lost on the way back), or drops every connection.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

class Relay
{
public:
    explicit Relay(quint16 serverPort, int releaseAfterMs = 20000)
        : m_serverPort(serverPort), m_releaseAfterMs(releaseAfterMs)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 16) != 0)
            throw std::runtime_error("the relay cannot listen");
        socklen_t size = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Relay()
    {
        m_stop = true;
        m_thread.join();
        for (Pair& p : m_pairs)
            closePair(p);
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }

    // Stops forwarding at once, in both directions and for every connection, old and new.
    void pause() { setRule(Rule::Pause, {}, 0); }
    // Forwards the client's chunk that holds word and stops there, before it reaches the server.
    void pauseAt(const QByteArray& word) { setRule(Rule::PauseAt, word, 0); }
    // Forwards the client's chunk that holds word and then `more` chunks; from then on this
    // connection's replies are held. New connections are forwarded.
    void holdRepliesAfter(const QByteArray& word, int more) { setRule(Rule::Hold, word, more); }
    void forward() { setRule(Rule::Forward, {}, 0); }
    // Closes every connection now; new ones are forwarded.
    void drop() { m_dropNow = true; }

private:
    enum class Rule { Forward, Pause, PauseAt, Hold };
    struct Pair {
        int client = -1;
        int server = -1;
        bool held = false; // replies not forwarded
        int countdown = -1;
        QByteArray pending; // a client chunk kept back by pauseAt
    };

    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    void setRule(Rule rule, const QByteArray& word, int more)
    {
        std::lock_guard lock(m_mutex);
        m_rule = rule;
        m_word = word;
        m_more = more;
        m_paused = rule == Rule::Pause;
        m_pausedAt = std::chrono::steady_clock::now();
    }

    static void closePair(Pair& p)
    {
        if (p.client >= 0)
            ::close(p.client);
        if (p.server >= 0)
            ::close(p.server);
        p.client = p.server = -1;
    }

    static bool sendAll(int fd, const char* data, qsizetype size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    void acceptOne()
    {
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(m_serverPort);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        Pair pair;
        pair.client = client;
        pair.server = server;
        m_pairs.push_back(pair);
    }

    // One chunk from the client; false when the pair is done.
    bool fromClient(Pair& p)
    {
        char buffer[65536];
        const ssize_t n = ::recv(p.client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        const QByteArray chunk(buffer, n);
        {
            std::lock_guard lock(m_mutex);
            if (m_rule == Rule::PauseAt && chunk.contains(m_word)) {
                p.pending = chunk;
                m_paused = true;
                m_pausedAt = std::chrono::steady_clock::now();
                return true;
            }
            if (p.countdown > 0 && --p.countdown == 0)
                p.held = true;
            if (m_rule == Rule::Hold && p.countdown < 0 && chunk.contains(m_word)) {
                m_rule = Rule::Forward; // this connection only
                p.countdown = m_more;
                p.held = m_more == 0;
            }
        }
        return sendAll(p.server, buffer, n);
    }

    void run()
    {
        while (!m_stop) {
            bool paused;
            {
                std::lock_guard lock(m_mutex);
                // The safety valve: a desk that never gives up must not hang the tests.
                if (m_paused && std::chrono::steady_clock::now() - m_pausedAt >
                                    std::chrono::milliseconds(m_releaseAfterMs)) {
                    m_paused = false;
                    m_rule = Rule::Forward;
                }
                paused = m_paused;
            }
            if (m_dropNow.exchange(false)) {
                for (Pair& p : m_pairs)
                    closePair(p);
                m_pairs.clear();
            }
            if (!paused) {
                for (Pair& p : m_pairs) {
                    if (!p.pending.isEmpty() && !sendAll(p.server, p.pending, p.pending.size()))
                        closePair(p);
                    p.pending.clear();
                }
            }
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            std::vector<std::pair<Pair*, bool>> owners{{nullptr, false}};
            for (Pair& p : m_pairs) {
                if (paused || p.client < 0)
                    continue;
                fds.push_back({p.client, POLLIN, 0});
                owners.emplace_back(&p, true);
                if (!p.held) {
                    fds.push_back({p.server, POLLIN, 0});
                    owners.emplace_back(&p, false);
                }
            }
            if (::poll(fds.data(), fds.size(), 10) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                acceptOne();
            for (size_t i = 1; i < fds.size(); ++i) {
                Pair& p = *owners[i].first;
                if (!fds[i].revents || p.client < 0)
                    continue;
                bool alive;
                if (owners[i].second) {
                    alive = fromClient(p);
                } else {
                    char buffer[65536];
                    const ssize_t n = ::recv(p.server, buffer, sizeof buffer, 0);
                    alive = n > 0 && sendAll(p.client, buffer, n);
                }
                if (!alive)
                    closePair(p);
            }
            m_pairs.remove_if([](const Pair& p) { return p.client < 0; });
        }
    }

    quint16 m_serverPort;
    int m_releaseAfterMs;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dropNow{false};
    std::mutex m_mutex;
    Rule m_rule = Rule::Forward;
    QByteArray m_word;
    int m_more = 0;
    bool m_paused = false;
    std::chrono::steady_clock::time_point m_pausedAt;
    std::list<Pair> m_pairs;
};
