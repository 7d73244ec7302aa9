// Every Chinese interface text is held as the Big5 or GBK bytes of the characters the screen
// must show: checked against iconv as an independent encoder, and decoded for the screen.
#include "lookup/uFindCardTexts.h"
#include "lookup/uFindEmpTexts.h"
#include "registration/BadgeMainTexts.h"
#include "registration/uComportsTexts.h"

#include <QProcess>
#include <QTest>

namespace
{

// Needs an iconv program on the PATH. On failure the words "iconv failed" come back as the bytes,
// so the caller's comparison fails and prints them instead of passing on an empty result.
QByteArray iconvEncode(const QString& text, const char* encoding)
{
    QProcess iconv;
    iconv.start("iconv", {"-f", "UTF-8", "-t", encoding});
    iconv.write(text.toUtf8());
    // iconv reads to the end of its input; with the channel left open it would wait for more until
    // the five seconds ran out.
    iconv.closeWriteChannel();
    // Also false when iconv could not be started. The exit code is not 0 when a character has no
    // place in the target encoding, such as a simplified form that Big5 lacks.
    if (!iconv.waitForFinished(5000) || iconv.exitCode() != 0)
        return "iconv failed";
    return iconv.readAllStandardOutput();
}

} // namespace

class TestTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chineseTexts_data()
    {
        // The row keeps only the address, so the text passed in must outlive the test run; a
        // temporary would leave it dangling.
        QTest::addColumn<const LanguageText*>("held");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("traditional");
        QTest::addColumn<QString>("simplified");
        // Arguments go in the order of the language indexes that chineseTexts() checks: 0 English,
        // 1 traditional, 2 simplified.
        const auto row = [](const char* name, const LanguageText& t, const char* en, const char* tc,
                            const char* sc) {
            QTest::newRow(name) << &t << QString::fromUtf8(en) << QString::fromUtf8(tc)
                                << QString::fromUtf8(sc);
        };
        row("port dialog caption", ComportsTexts::Caption, "Reader connection setup", "連接埠設定",
            "连接埠设定");
        row("port dialog Label1", ComportsTexts::Label1,
            "Current Com&port : ", "連接埠(&p) : ", "连接埠(&p) : ");
        row("OK", ButtonTexts::OK, "&OK", "確定(&O)", "确定(&O)");
        row("Cancel", ButtonTexts::Cancel, "&Cancel", "取消(&C)", "取消(&C)");
        // GBK also holds traditional forms, so 註 left in the simplified text would encode without
        // error; only the expected 注 here shows it up.
        row("window caption", BadgeMainTexts::Caption, "Staff Badges Registration", "工咭註冊",
            "工咭注册");
        row("window Label1", BadgeMainTexts::Label1, "&Staff ID : ", "員工(&S) : ", "员工(&S) : ");
        row("window Label2", BadgeMainTexts::Label2,
            "Card &Registration : ", "註冊工咭(&R) : ", "注册工咭(&R) : ");
        row("SB1 tooltip", BadgeMainTexts::FindStaffHint, "Find Staff", "尋找員工", "寻找员工");
        row("SB2 tooltip", BadgeMainTexts::FindCardHint, "Find Card", "尋找工咭", "寻找工咭");
        row("port question", BadgeMainTexts::ComportPrompt, "Comport is not defined, Create it ?",
            "連接埠並未設置, 立即設置 ?", "连接埠并未设置, 立即设置 ?");
        row("Find Staff caption", FindEmpTexts::Caption, "Find Staffs", "員工尋找", "员工寻找");
        row("Find Staff Label1", FindEmpTexts::Label1,
            "Staff &Name : ", "員工姓名(&N) : ", "员工姓名(&N) : ");
        // Same characters in both columns, yet the held bytes must differ: 名 is A6 57 in Big5 and
        // C3 FB in GBK.
        row("Find Staff name title", FindEmpTexts::NameTitle, "Name", "姓名", "姓名");
        row("Find Staff code title", FindEmpTexts::StaffIdTitle, "Staff ID", "工號", "工号");
        row("Find Card caption", FindCardTexts::Caption, "Find Staff Card no", "員工工咭尋找",
            "员工工咭寻找");
        row("Find Card Label1", FindCardTexts::Label1, "&Staff : ", "員工(&S) : ", "员工(&S) : ");
        row("Find Card number title", FindCardTexts::CardNoTitle, "Card No", "咭號", "咭号");
        row("Find Card type title", FindCardTexts::TypeTitle, "Type", "類別", "类别");
        row("Find Card issued title", FindCardTexts::IssuedTitle, "Issued", "發出日期", "发出日期");
        row("Find Card returned title", FindCardTexts::ReturnedTitle, "Returned", "回收日期",
            "回收日期");
        row("Delete", FindCardTexts::Delete, "&Delete", "刪除(&D)", "删除(&D)");
        row("legend", FindCardTexts::Legend, "P - Permanent ; T - Temporary",
            "P - 永久工咭 ; T - 臨時工咭", "P - 永久工咭 ; T - 临时工咭");
        row("delete question", FindCardTexts::DeletePrompt, "Do you want to delete issused card ?",
            "是否刪除工咭 ?", "是否删除工咭 ?");
    }
    void chineseTexts()
    {
        // The type must be spelled as in addColumn, or QFETCH aborts the test.
        QFETCH(const LanguageText*, held);
        QFETCH(QString, english);
        QFETCH(QString, traditional);
        QFETCH(QString, simplified);
        QCOMPARE(QByteArray(held->bytes(0)), english.toLatin1());
        // QCOMPARE leaves the function at the first mismatch, so wrong bytes are reported here; a
        // failure further down, with the bytes already matched, points to the decoding in text().
        QCOMPARE(QByteArray(held->bytes(1)), iconvEncode(traditional, "BIG5"));
        QCOMPARE(QByteArray(held->bytes(2)), iconvEncode(simplified, "GBK"));
        QCOMPARE(held->text(0), english);
        QCOMPARE(held->text(1), traditional);
        QCOMPARE(held->text(2), simplified);
    }
};

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
