/*
 * Gives each test a throwaway folder tree and a MachineRoot over one part of it, so that key and
 * file operations run on real files with known contents. SetUp fills the program folder first and
 * then builds the root on a sibling folder; TearDown deletes both. Some helpers go through the
 * root, others read and write the disk directly, so a test can check what the root did from
 * outside it. The text of each program file names the file, which shows after a copy where the
 * contents came from.
 */
#pragma once

#include "platform/MachineRoot.h"
#include "reader/ReaderFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace varnel::test {

namespace fs = std::filesystem;

// A fresh folder per test holding a machine root ("machine") and a program folder ("app")
// with our stand-in driver files, each file's text naming it.
class MachineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so it needs a writable string, and m_base
        // is taken only once the folder exists.
        std::string pattern = (fs::temp_directory_path() / "varnel-reader-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_base = pattern;
        appDir = (m_base / "app").string();
        fs::create_directories(appDir);
        for (const reader::DriverFile* file : kAllFiles)
            WriteFile(reader::ProgramCopy(appDir, *file), ProgramText(*file));
        machineDir = (m_base / "machine").string();
        root.emplace(machineDir);
    }

    void TearDown() override
    {
        // The error code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(m_base, ec);
    }

    static void WriteFile(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::string ProgramText(const reader::DriverFile& file)
    {
        return std::string("program copy of ") + file.name;
    }

    // Where the driver file lies on the machine, or "" when it is not there.
    std::string Installed(const reader::DriverFile& file) const
    {
        const std::string path = reader::InstalledPath(*root, file);
        return fs::exists(path) ? ReadFile(path) : std::string();
    }

    bool HasKey(const std::string& name) const
    {
        auto key = root->OpenKey(name);
        if (key)
            root->CloseKey(*key);
        return key.has_value();
    }

    std::string Value(const std::string& keyName, const std::string& valueName) const
    {
        // A missing key, a missing value and an empty value all come back as "".
        std::string value;
        if (auto key = root->OpenKey(keyName)) {
            root->QueryString(*key, valueName, value);
            root->CloseKey(*key);
        }
        return value;
    }

    // A failed assertion here ends only this helper; the calling test is marked failed but runs
    // on.
    void SetValue(const std::string& keyName, const std::string& valueName, const std::string& value) const
    {
        auto key = root->CreateKey(keyName);
        ASSERT_TRUE(key);
        ASSERT_TRUE(root->SetString(*key, valueName, value));
    }

    // Every file below a folder with its contents, to see that nothing changed.
    static std::map<std::string, std::string> Snapshot(const fs::path& dir)
    {
        std::map<std::string, std::string> entries;
        std::error_code ec;
        // Links to folders are listed but not entered, and a folder that can't be opened gives an
        // empty map.
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            entries[it->path().string()] = it->is_regular_file() ? ReadFile(it->path()) : "<dir>";
        return entries;
    }

    static constexpr const reader::DriverFile* kAllFiles[] = {
        &reader::kVexaDriver,          &reader::kVexaInf,      &reader::kReaderPortDriver,
        &reader::kReaderStorageDriver, &reader::kReaderHdcInf, &reader::kReaderUsbInf,
    };
    static constexpr const reader::DriverFile* kReaderFiles[] = {
        &reader::kReaderPortDriver, &reader::kReaderStorageDriver, &reader::kReaderHdcInf, &reader::kReaderUsbInf};

    fs::path m_base;
    std::string appDir;
    std::string machineDir;
    // Optional because the root needs a path that is known only in SetUp.
    std::optional<MachineRoot> root;
};

} // namespace varnel::test
