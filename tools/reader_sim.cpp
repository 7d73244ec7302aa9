// badge-reader-sim: plays the card reader on a pseudo-terminal.
//   badge-reader-sim [--link PATH] [--log FILE]
// Prints the device path of the reader's port ("device: /dev/pts/N"), then reads commands from
// standard input, one a line:
//   12345678            present a card: sends the frame 43 00 and the number, 4 bytes, MSB first
//   hex 43 00 00 BC     sends raw bytes, for broken frames
//   unplug              pulls the reader's cable: the device hangs up and goes away, its link
//                       too; prints "unplugged"
//   plug                plugs it back: a new device, on the same link; prints "device: ..."
//   replug [MS]         unplug, wait MS milliseconds (default 500), plug
//   quit                ends
// Bytes the program sends to the reader are printed as "received: 67 48 ..." (and appended to
// the log file).
#include "reader/CardFrame.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

// The reader's end of the line, and the device the program opens.
struct Line {
    const char* link = nullptr;
    int master = -1;
    int keep = -1;

    bool plug()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::perror("badge-reader-sim: pseudo-terminal");
            return false;
        }
        const char* device = ptsname(master);
        // Holding the port's own end open keeps the pseudo-terminal alive between the
        // program's openings, as a cable does.
        keep = open(device, O_RDWR | O_NOCTTY);
        termios raw{};
        if (keep >= 0 && tcgetattr(keep, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(keep, TCSANOW, &raw);
        }
        if (link) {
            unlink(link);
            if (symlink(device, link) != 0)
                std::perror("badge-reader-sim: link");
        }
        std::printf("device: %s\n", device);
        std::fflush(stdout);
        return true;
    }
    // The program's end hangs up; the device and its link are gone until plugged again.
    void unplug()
    {
        if (link)
            unlink(link);
        if (keep >= 0)
            close(keep);
        if (master >= 0)
            close(master);
        keep = master = -1;
        std::printf("unplugged\n");
        std::fflush(stdout);
    }
};

bool sendAll(int fd, const std::vector<unsigned char>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (n > 0)
            done += size_t(n);
    }
    return true;
}

bool command(Line& line, const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    if (!(in >> word))
        return true;
    std::vector<unsigned char> bytes;
    if (word == "quit")
        return false;
    if (word == "unplug") {
        line.unplug();
        return true;
    }
    if (word == "plug") {
        if (line.master < 0)
            line.plug();
        return true;
    }
    if (word == "replug") {
        long ms = 500;
        in >> ms;
        line.unplug();
        usleep(useconds_t(ms) * 1000);
        line.plug();
        return true;
    }
    if (word == "hex") {
        std::string h;
        while (in >> h)
            bytes.push_back((unsigned char)std::strtoul(h.c_str(), nullptr, 16));
    } else {
        char* end = nullptr;
        const long long number = std::strtoll(word.c_str(), &end, 10);
        if (*end != '\0') {
            std::printf("error: not a card number: %s\n", word.c_str());
            std::fflush(stdout);
            return true;
        }
        const auto v = (unsigned long)(number & 0xffffffff);
        bytes = {cardframe::kMarker,       0x00,
                 (unsigned char)(v >> 24), (unsigned char)(v >> 16),
                 (unsigned char)(v >> 8),  (unsigned char)v};
    }
    if (line.master < 0)
        std::printf("error: unplugged\n");
    else if (!sendAll(line.master, bytes))
        std::printf("error: cannot send: %s\n", std::strerror(errno));
    else
        std::printf("sent %zu bytes\n", bytes.size());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    Line line;
    const char* logFile = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--link") == 0)
            line.link = argv[i + 1];
        else if (std::strcmp(argv[i], "--log") == 0)
            logFile = argv[i + 1];
    }
    if (!line.plug())
        return 1;

    std::string pending;
    while (true) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {line.master, POLLIN, 0}};
        // Unplugged, only the commands are watched (poll skips a negative descriptor).
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (line.master >= 0 && (fds[1].revents & POLLIN)) {
            unsigned char buf[256];
            const ssize_t n = read(line.master, buf, sizeof buf);
            if (n > 0) {
                std::string text = "received:";
                for (ssize_t i = 0; i < n; ++i) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, " %02x", buf[i]);
                    text += hex;
                }
                std::printf("%s\n", text.c_str());
                std::fflush(stdout);
                if (logFile) {
                    if (FILE* log = std::fopen(logFile, "a")) {
                        std::fprintf(log, "%s\n", text.c_str());
                        std::fclose(log);
                    }
                }
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[512];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0)
                break;
            pending.append(buf, size_t(n));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string text = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!command(line, text))
                    goto done;
            }
        }
    }
done:
    if (line.link)
        unlink(line.link);
    return 0;
}
