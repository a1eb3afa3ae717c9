#pragma once

// The ledger a test of both databases runs on: for the parameter "postgresql" a throw-away
// server started for the test, else an SQLite file in a temporary folder.
#include "CoreApp.h"
#include "PgCluster.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

    TempFolder m_folder;
    std::unique_ptr<PgCluster> m_cluster;
    std::string m_location; // what --ledger names
};

} // namespace varnel::test
