// capture-diff on captures varnel-cli wrote of a simulated board, as they are and with one
// request inserted or one byte changed at the record level.
#include "CliProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using varnel::test::CliResult;

constexpr std::size_t kFileHeader = 24, kRecordHeader = 16, kMonitorHeader = 64;

CliResult Cli(const QStringList& args)
{
    static QTemporaryDir config;
    return varnel::test::RunCliProcess(args, config.path());
}

// A capture file cut into its header and records, to be put together again after an edit.
struct Pcap {
    std::vector<std::uint8_t> header;
    std::vector<std::vector<std::uint8_t>> records; // each with its 16-byte record header

    static Pcap Read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        const std::vector<std::uint8_t> bytes(all.begin(), all.end());
        Pcap p;
        p.header.assign(bytes.begin(), bytes.begin() + kFileHeader);
        for (std::size_t at = kFileHeader; at + kRecordHeader <= bytes.size();) {
            std::uint32_t included = 0;
            std::memcpy(&included, bytes.data() + at + 8, 4);
            p.records.emplace_back(bytes.begin() + at, bytes.begin() + at + kRecordHeader + included);
            at += kRecordHeader + included;
        }
        return p;
    }

    void Write(const QString& path) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
        for (const auto& r : records)
            file.write(reinterpret_cast<const char*>(r.data()), static_cast<qint64>(r.size()));
    }

    char Type(std::size_t i) const { return static_cast<char>(records[i][kRecordHeader + 8]); }
    std::uint32_t Captured(std::size_t i) const
    {
        std::uint32_t n = 0;
        std::memcpy(&n, records[i].data() + kRecordHeader + 36, 4);
        return n;
    }
};

class CaptureDiff : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The board's descriptors read twice, in two runs: the same requests at other times.
        for (const QString& file : {a, again}) {
            const CliResult run = Cli({"--sim", "board", "--capture", file, "descriptors", "Vexa-0"});
            ASSERT_EQ(run.status, 0) << run.err;
        }
    }

    CliResult Diff(const QString& x, const QString& y, bool json = false)
    {
        QStringList args{"capture-diff", x, y};
        if (json)
            args << "--json";
        return Cli(args);
    }

    QTemporaryDir dir;
    QString a = dir.filePath("a.pcap"), again = dir.filePath("again.pcap"), b = dir.filePath("b.pcap");
};

TEST_F(CaptureDiff, ACaptureEqualsItselfAndARunOfTheSameCommand)
{
    for (const QString& other : {a, again}) {
        const CliResult run = Diff(a, other);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("0 changed, 0 only in A, 0 only in B: equal"), std::string::npos) << run.out;
    }
}

TEST_F(CaptureDiff, AnInsertedRequestIsOneDifferenceAndTheRestStaysAligned)
{
    Pcap p = Pcap::Read(a);
    ASSERT_GE(p.records.size(), 8u);
    ASSERT_EQ(p.Type(0), 'S');
    // A request no other one matches: the first one (device descriptor) asking for string 9,
    // with its completion, put in the middle.
    auto submit = p.records[0], complete = p.records[1];
    submit[kRecordHeader + 40 + 2] = 9;
    submit[kRecordHeader + 40 + 3] = 3;
    const std::size_t middle = p.records.size() / 2 & ~std::size_t{1};
    p.records.insert(p.records.begin() + static_cast<std::ptrdiff_t>(middle), {submit, complete});
    p.Write(b);

    const CliResult run = Diff(a, b, true);
    EXPECT_EQ(run.status, 3) << run.err;
    const QStringList lines = QString::fromStdString(run.out).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << run.out; // one difference, the summary
    const QJsonObject d = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(d["kind"].toString(), "inserted");
    EXPECT_EQ(d["b"].toObject()["record"].toInt(), static_cast<int>(middle + 1));
    EXPECT_TRUE(d["b"].toObject()["request"].toString().startsWith("control IN 80 06 09 03")) << lines[0].toStdString();
    EXPECT_FALSE(d.contains("a"));
    const QJsonObject s = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(s["aligned"].toInt(), s["requests_a"].toInt());
    EXPECT_EQ(s["requests_b"].toInt(), s["requests_a"].toInt() + 1);
    EXPECT_EQ(s["equal"].toBool(), false);

    // The other way round the same request is missing from the second capture.
    const CliResult back = Diff(b, a);
    EXPECT_EQ(back.status, 3);
    EXPECT_NE(back.out.find("missing   A #" + std::to_string(middle + 1)), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("1 only in A, 0 only in B: different"), std::string::npos) << back.out;
}

TEST_F(CaptureDiff, AChangedByteIsNamedWithItsOffset)
{
    Pcap p = Pcap::Read(a);
    // The first answer with more than eight bytes of data: the configuration set.
    std::size_t at = 0;
    while (at < p.records.size() && !(p.Type(at) == 'C' && p.Captured(at) > 8))
        ++at;
    ASSERT_LT(at, p.records.size());
    p.records[at][kRecordHeader + kMonitorHeader + 5] ^= 0x40;
    p.Write(b);

    const CliResult run = Diff(a, b);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.out.find("changed   A #" + std::to_string(at) + " at"), std::string::npos)
        << run.out; // the submission's record
    EXPECT_NE(run.out.find("data at byte 5 of"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 changed, 0 only in A, 0 only in B"), std::string::npos) << run.out;
}

TEST_F(CaptureDiff, AFileThatIsNoCaptureFails)
{
    QFile file(b);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a capture at all, just some words");
    file.close();
    const CliResult run = Diff(a, b);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not a pcap capture"), std::string::npos) << run.err;
    EXPECT_EQ(Diff(a, dir.filePath("absent.pcap")).status, 1);
}

} // namespace
