#pragma once

// The ledger a test of both databases runs on: for the parameter "postgresql" a throw-away
// server started for the test, else an SQLite file in a temporary folder.
#include "CoreApp.h"
#include "PgCluster.h"
#include "TempFolder.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel::test {

class LedgerDatabaseTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        EnsureCoreApp();
        if (GetParam() == "postgresql") {
            m_cluster = std::make_unique<PgCluster>();
            std::string error;
            ASSERT_TRUE(m_cluster->Start(error)) << error;
            m_location = m_cluster->Url();
        } else {
            m_location = m_folder / "ledger.sqlite";
        }
    }

    // A connection of the test's own (not yet open) to the ledger's database: as the server's
    // superuser, or to the SQLite file.
    QSqlDatabase AddRawConnection(const QString& name) const
    {
        const bool postgres = GetParam() == "postgresql";
        QSqlDatabase db =
            QSqlDatabase::addDatabase(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (postgres) {
            db.setHostName(QString::fromStdString(m_location.substr(m_location.find("host=") + 5)));
            db.setUserName(QStringLiteral("postgres"));
            db.setDatabaseName(QStringLiteral("postgres"));
        } else {
            db.setDatabaseName(QString::fromStdString(m_location));
        }
        return db;
    }

    // Runs statements on the ledger's database beside the program. False with the reason.
    bool Sql(const std::vector<QString>& statements, std::string& error) const
    {
        return WithRawConnection(error, [&](QSqlDatabase& db) {
            for (const QString& statement : statements) {
                QSqlQuery query(db);
                if (!query.exec(statement)) {
                    error = statement.toStdString() + ": " + query.lastError().text().toStdString();
                    return false;
                }
            }
            return true;
        });
    }

    // The rows a query answers, each value as text (NULL as a null string); nothing on failure.
    std::optional<std::vector<QStringList>> Rows(const QString& statement, std::string& error) const
    {
        std::vector<QStringList> rows;
        const bool done = WithRawConnection(error, [&](QSqlDatabase& db) {
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                error = statement.toStdString() + ": " + query.lastError().text().toStdString();
                return false;
            }
            while (query.next()) {
                QStringList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row << (query.isNull(i) ? QString() : query.value(i).toString());
                rows.push_back(row);
            }
            return true;
        });
        return done ? std::optional(rows) : std::nullopt;
    }

    template <class Work>
    bool WithRawConnection(std::string& error, Work work) const
    {
        const QString connection = QStringLiteral("ledger-test-raw");
        bool done = false;
        {
            QSqlDatabase db = AddRawConnection(connection);
            if (!db.open())
                error = db.lastError().text().toStdString();
            else
                done = work(db);
        }
        QSqlDatabase::removeDatabase(connection);
        return done;
    }

    TempFolder m_folder;
    std::unique_ptr<PgCluster> m_cluster;
    std::string m_location; // what --ledger names
};

} // namespace varnel::test
