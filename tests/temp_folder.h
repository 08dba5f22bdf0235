// temp_folder.h - a fresh folder for the files of a test, a benchmark or a fuzz target, and those
// files read and written whole.  TempFolder makes the folder and removes it with everything in it
// when it goes; one that was entered (made the current directory) first gives the directory that
// was current back.  TempDir is the GoogleTest fixture that gives each test a folder of its own.
// Programs built without GoogleTest define TEST_HELPERS_WITHOUT_GTEST before including this.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

// The bytes of the file at p; empty when it cannot be read.
inline std::string read_whole(const std::filesystem::path& p) {
    std::stringstream ss;
    ss << std::ifstream(p, std::ios::binary).rdbuf();
    return ss.str();
}

// Makes the file at p hold exactly bytes.  False when it could not be written whole.
inline bool write_whole(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
    f.close();
    return !f.fail();
}

// A folder <base>/<prefix>XXXXXX made by mkdtemp(3), in /tmp unless another base folder is
// given.  With ENTER it becomes the current directory.
class TempFolder {
public:
    enum Entry { STAY, ENTER };

    explicit TempFolder(const std::string& prefix, Entry entry = STAY,
                        const std::string& base = "/tmp") {
        std::string name = base + "/" + prefix + "XXXXXX";
        if (!mkdtemp(name.data())) return;
        path_ = name;
        if (entry == ENTER) {
            std::error_code ec;
            before_ = std::filesystem::current_path(ec);
            entered_ = !ec && chdir(name.c_str()) == 0;
            made_ = entered_;
        } else {
            made_ = true;
        }
    }
    // Leaves the folder if it was entered, then removes it; failures are not reported here (call
    // leave() first where they count).
    ~TempFolder() {
        leave();
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder was made, and entered if that was asked for.
    bool made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }
    // Makes the directory current before the folder was entered current again.  True when that
    // worked or there was nothing to leave; the folder is left at most once.
    bool leave() {
        if (!entered_) return true;
        entered_ = false;
        return chdir(before_.c_str()) == 0;
    }

private:
    std::filesystem::path path_, before_;
    bool made_ = false, entered_ = false;
};

// Removes the backups a save of ZOLT keeps of the document at doc: its name with the extension
// BAK, BA1 .. BA9.  A test or fuzz input that stands for a run of its own calls it first, since
// a backup never takes an older one's place and the names would fill up across runs.
inline void remove_backups_of(std::filesystem::path doc) {
    for (const char* ext :
         {".BAK", ".BA1", ".BA2", ".BA3", ".BA4", ".BA5", ".BA6", ".BA7", ".BA8", ".BA9"}) {
        std::error_code ec;
        std::filesystem::remove(doc.replace_extension(ext), ec);
    }
}

// Where the fuzz targets keep their scratch files: in memory (/dev/shm) where the host has it,
// since their programs flush every file they write to the disk, else /tmp.
inline std::string fast_temp_base(void) {
    return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
}

#ifndef TEST_HELPERS_WITHOUT_GTEST
#include <gtest/gtest.h>

// A fresh folder for each test in dir, removed after the test.
class TempDir : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        folder_.emplace("avio_test_");
        ASSERT_TRUE(folder_->made()) << "no temporary folder";
        dir = folder_->path();
    }
    void TearDown() override { folder_.reset(); }

private:
    std::optional<TempFolder> folder_;
};
#endif
