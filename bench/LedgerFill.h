/*
 * Builds a SQLite ledger file of any wanted size for timing runs. A Ledger object opens the path
 * first, and a separate Qt SQL connection then inserts the rows directly into its boards table.
 * Row contents depend only on the row index, so equal counts give equal rows.
 */
#pragma once

// A ledger of many records for the ledger's benchmarks: made as the program makes it, then
// filled in one transaction with records of three stations, a few failure reasons and some
// second tries, an hour of records every 3600.
#include "production/Ledger.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>
#include <string>

namespace varnel::bench {

// Returns true only once the commit succeeds; a count of 0 commits an empty transaction and also
// returns true.
inline bool FillLedger(const std::string& path, int records)
{
    {
        // This scope ends the Ledger object before the second connection opens the same path.
        Ledger ledger(path);
        std::string error;
        if (!ledger.Open(error)) {
            std::fprintf(stderr, "ledger: %s\n", error.c_str());
            return false;
        }
    }
    bool done = false;
    {
        // The inner scope destroys the query and the database handle before removeDatabase, which
        // Qt requires to be unused by then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
        db.setDatabaseName(QString::fromStdString(path));
        if (db.open() && db.transaction()) {
            QSqlQuery insert(db);
            // Values bind by position, so the addBindValue calls below must keep the order of the
            // question marks. COALESCE stores a passed board's null reason as an empty string.
            insert.prepare(QStringLiteral(
                "INSERT INTO boards (serial, serial_kind, image_name, image_sha256, location, station, host, pid, "
                "started_at, ended_at, blocks, verify, status, reason, program_version, retry_of) VALUES (?, "
                "'sequence', 'tolvane.bix', ?, 'sim 0', ?, 'bench', 1, ?, ?, 2, 'ok', ?, COALESCE(?, ''), '0.1.0', ?)"));
            const QString sha(64, QLatin1Char('a'));
            const char* const reasons[] = {"device left during block 2", "verify: byte 0x0010 differs",
                                           "loader: Endpoint Error"};
            for (int i = 0; i < records && done == false; ++i) {
                const long long second = 1'800'000'000LL + i;
                const bool failed = i % 23 == 0;
                // Row 24 retries row 23, which failed as a multiple of 23; row 1 is left out
                // although row 0 failed.
                const bool retry = i % 23 == 1 && i > 1;
                char started[32], ended[32];
                const auto text = [](char* out, std::size_t size, long long at, int ms) {
                    // Second 1800000000 gives day 20833 and rest 28800, so row 0 starts at
                    // 2027-01-01T08:00:00.000Z.
                    const long long day = at / 86400, rest = at % 86400;
                    // In the ledger's format; a made-up calendar of 28-day months is enough here.
                    std::snprintf(out, size, "2027-%02lld-%02lldT%02lld:%02lld:%02lld.%03dZ", 1 + (day - 20833) / 28,
                                  1 + (day - 20833) % 28, rest / 3600, rest / 60 % 60, rest % 60, ms);
                };
                text(started, sizeof started, second, 0);
                // Milliseconds stay within 700 to 999, so the end falls in the same second as the
                // start.
                text(ended, sizeof ended, second, 700 + i % 300);
                insert.addBindValue(QString::number(1'000'000'000LL + i));
                insert.addBindValue(sha);
                insert.addBindValue(QStringLiteral("line-%1").arg(i % 3 + 1));
                insert.addBindValue(QString::fromLatin1(started));
                insert.addBindValue(QString::fromLatin1(ended));
                insert.addBindValue(failed ? QStringLiteral("failed") : QStringLiteral("passed"));
                insert.addBindValue(failed ? QString::fromLatin1(reasons[i % 3]) : QString());
                insert.addBindValue(retry ? QVariant(QString::number(1'000'000'000LL + i - 1))
                                          : QVariant(QMetaType(QMetaType::QString)));
                if (!insert.exec()) {
                    std::fprintf(stderr, "fill: %s\n", insert.lastError().text().toLocal8Bit().constData());
                    break;
                }
                // Becomes true only after the last row, so a failed insert skips the commit.
                done = i + 1 == records;
            }
            done = (done || records == 0) && db.commit();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return done;
}

} // namespace varnel::bench
