// The engine runs SQLite statements by SQLite's own calls: what goes in and what comes out must
// be what Qt's SQLite driver gave before, value for value and type for type, since the cursors,
// the stored forms of keys and the card rules were built on it.
#include "platform/db/EngineError.h"
#include "platform/db/SqliteConnection.h"
#include "platform/db/SqliteStatement.h"
#include "support/DataModuleFixture.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using platform::SqliteConnection;
using platform::SqliteStatement;

namespace
{

QString describe(const QVariant& value)
{
    return QStringLiteral("%1:%2:%3")
        .arg(QString::fromLatin1(value.metaType().name()))
        .arg(value.isNull() ? QStringLiteral("null") : QStringLiteral("set"))
        .arg(value.typeId() == QMetaType::QByteArray
                 ? QString::fromLatin1(value.toByteArray().toHex())
                 : value.toString());
}

} // namespace

class TestSqliteStatement : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;
    QSqlDatabase m_qt;
    SqliteConnection m_native;

    // Both drivers run sql with the values bound; the first column of every row, described.
    QStringList viaQt(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(m_qt);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return {"prepare: " + q.lastError().text()};
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec())
            return {"exec: " + q.lastError().text()};
        QStringList rows;
        while (q.next())
            rows << describe(q.value(0));
        return rows;
    }
    QStringList viaNative(const QString& sql, const QVariantList& values = {})
    {
        QSqlError error;
        const auto statement = SqliteStatement::prepare(m_native.handle(), sql, error);
        if (!statement)
            return {"prepare: " + error.text()};
        for (int i = 0; i < values.size(); ++i)
            statement->bindValue(i, values.at(i));
        if (!statement->exec())
            return {"exec: " + statement->lastError().text()};
        QStringList rows;
        while (statement->next())
            rows << describe(statement->value(0));
        return rows;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath("values.db");
        m_qt = QSqlDatabase::addDatabase("QSQLITE", "qt-driver");
        m_qt.setDatabaseName(m_file);
        QVERIFY(m_qt.open());
        QSqlQuery q(m_qt);
        QVERIFY(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
        QVERIFY(!m_native.open(m_file, 1000).isValid());
    }
    void cleanupTestCase()
    {
        m_native.close();
        m_qt = QSqlDatabase();
        QSqlDatabase::removeDatabase("qt-driver");
    }

    // Values as stored, read back: the same type and value from both.
    void readsAsQtsDriver_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("integer") << "42";
        QTest::newRow("beyond 32 bits") << "9007199254740993";
        QTest::newRow("negative") << "-7";
        QTest::newRow("real") << "2.5";
        QTest::newRow("text") << "'Chan Tai Man'";
        QTest::newRow("empty text") << "''";
        QTest::newRow("text beyond Latin") << "'陳大文'";
        QTest::newRow("not UTF-8") << "CAST(x'43e96c696e65' AS TEXT)";
        QTest::newRow("blob") << "x'00ff10'";
        QTest::newRow("empty blob") << "x''";
        QTest::newRow("null") << "NULL";
    }
    void readsAsQtsDriver()
    {
        QFETCH(QString, stored);
        const QString sql = "SELECT " + stored;
        const QStringList qt = viaQt(sql);
        QCOMPARE(qt.size(), 1);
        QCOMPARE(viaNative(sql), qt);
    }

    // Values bound, as SQLite then holds them: its type and the value.
    void bindsAsQtsDriver_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("int") << QVariant(8);
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("unsigned") << QVariant(4000000000u);
        QTest::newRow("64 bits") << QVariant(qint64(1) << 40);
        QTest::newRow("unsigned 64 bits") << QVariant(quint64(18446744073709551615u));
        QTest::newRow("double") << QVariant(0.1);
        QTest::newRow("text") << QVariant(QString("8"));
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("bytes") << QVariant(QByteArray("\x80x", 2));
        QTest::newRow("empty bytes") << QVariant(QByteArray(""));
        QTest::newRow("null bytes") << QVariant(QByteArray());
        QTest::newRow("null of a type") << QVariant(QMetaType::fromType<int>());
        QTest::newRow("no value") << QVariant();
        QTest::newRow("day") << QVariant(QDate(2026, 1, 5));
        QTest::newRow("no day") << QVariant(QDate());
        QTest::newRow("time") << QVariant(QTime(9, 5, 1, 20));
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 1, 5), QTime(9, 5)));
    }
    void bindsAsQtsDriver()
    {
        QFETCH(QVariant, value);
        const QStringList qt = viaQt("SELECT typeof(?) || ':' || quote(?)", {value, value});
        QCOMPARE(qt.size(), 1);
        QCOMPARE(viaNative("SELECT typeof(?) || ':' || quote(?)", {value, value}), qt);
    }

    // What Qt's driver refused, refused too: more than one statement, values that do not
    // match the placeholders, text that is no statement.
    void refusesWhatQtsDriverRefuses_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("two statements") << "SELECT 1; SELECT 2" << QVariantList{};
        QTest::newRow("a value too many") << "SELECT 1" << QVariantList{1};
        QTest::newRow("a value missing") << "SELECT ?, ?" << QVariantList{1};
        QTest::newRow("no such table") << "SELECT * FROM nowhere" << QVariantList{};
    }
    void refusesWhatQtsDriverRefuses()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        const auto refused = [](const QStringList& rows) {
            return rows.size() == 1 &&
                   (rows.first().startsWith("prepare: ") || rows.first().startsWith("exec: "));
        };
        const QStringList qt = viaQt(sql, values);
        QVERIFY2(refused(qt), qPrintable(qt.join('\n')));
        const QStringList native = viaNative(sql, values);
        QVERIFY2(refused(native), qPrintable(native.join('\n')));
    }

    // A statement that fails at its third row is an error, not two rows: the engine's reads
    // say so rather than give what they had.
    void failureAfterSomeRowsIsAnError()
    {
        const QString sql = "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s "
                            "WHERE n < 5) SELECT CASE WHEN n > 2 THEN "
                            "abs(-9223372036854775807 - 1) ELSE n END FROM s";
        QSqlError error;
        const auto statement = SqliteStatement::prepare(m_native.handle(), sql, error);
        QVERIFY(statement && statement->exec());
        int rows = 0;
        while (statement->next())
            ++rows;
        QCOMPARE(rows, 2);
        QVERIFY(statement->lastError().isValid());
        QVERIFY2(statement->lastError().databaseText().contains("overflow"),
                 qPrintable(statement->lastError().databaseText()));

        qputenv("BADGE_TEST_ENGINE", "sqlite");
        DataModuleFixture f;
        f.open();
        QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
        try {
            const auto rows = f.dm->BadgeDB.selectRows(
                "SELECT CASE WHEN EmplyID > 2 THEN abs(-9223372036854775807 - 1) ELSE EmplyID "
                "END FROM Semployd ORDER BY EmplyID",
                {}, 100);
            QFAIL(qPrintable(QString("read %1 rows without an error").arg(rows.size())));
        } catch (const platform::EngineError& e) {
            QVERIFY2(e.message().contains("overflow"), qPrintable(e.message()));
        }
        // The connection goes on: the failed statement holds no lock.
        QVERIFY(f.dm->LocateStaff("1003"));
    }
};

QTEST_GUILESS_MAIN(TestSqliteStatement)
#include "tst_sqlite_statement.moc"
