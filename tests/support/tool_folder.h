// A fixture for tests that run the built tools as a user runs them: a
// temporary folder with a DATA directory, the tools run inside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "support/shell.h"

class ToolFolderTest : public ::testing::Test {
protected:
    // Skips the test unless every tool named is built; `prefix` names the folder.
    void make_folder(const char* prefix, std::initializer_list<const char*> tools) {
        tools_ = std::filesystem::path(ORB_BINARY_DIR) / "tools";
        for (const char* tool : tools)
            if (!std::filesystem::exists(tools_ / tool / tool)) GTEST_SKIP() << tool << " not built";
        dir_ =
            std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "DATA");
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    ToolRun run(const std::string& tool, const std::string& args) {
        return run_in_directory(dir_.string(), (tools_ / tool / tool).string(), args);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::filesystem::path tools_, dir_;
};
