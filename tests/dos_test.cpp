// dos_test.cpp - DOS (INT 21h): the memory arena and host files, each case from a freshly reset
// machine in an empty temporary directory.  The arena tests read the MCBs in emulated memory,
// so a block that is handed out without its MCB, an off-by-one in splitting or a missed merge
// shows there; the file tests check DOS's error codes, 16-bit offset wrap and name matching, and
// that a save touches no file it must not and keeps every file's identity.  Where the host's
// permissions, limits or file system decide, a case runs in a child process: as an unprivileged
// user when the tests run as root, under a file-size limit, killed in the middle of a save, or
// with a system call refused to it as a file system without that call would refuse it.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "machine.h"
#include "temp_folder.h"

namespace {

using pc_detail::mem;

// After the program's block is cut to 1011h paragraphs, the free block behind it.
constexpr uint16_t kProgramSize = 0x1011;
constexpr uint16_t kFirstFree = PC_PSP_SEG + kProgramSize + 1;   // 2012h
constexpr uint16_t kFreeSize = PC_ARENA_END - kFirstFree;        // 7FEEh
constexpr uint16_t kNameSeg = PC_DGROUP_SEG, kNameOff = 0x0100;  // where names are put
constexpr uint16_t kBufSeg = 0x3000;                             // I/O buffers
static_assert(kFirstFree == 0x2012 && kFreeSize == 0x7FEE, "arena after the shrink");

struct Mcb {
    uint8_t sig;
    uint16_t owner, size;
};

// The MCB in front of the block at seg.
Mcb mcb_of(uint16_t seg) {
    const uint8_t* p = mem + (uint32_t(seg - 1) << 4);
    return {p[0], uint16_t(p[1] | p[2] << 8), uint16_t(p[3] | p[4] << 8)};
}

struct Out {
    bool carry;
    uint16_t ax, bx, cx, dx;
};

Out int21(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t ds, uint16_t es) {
    REGS r{};
    SREGS s{};
    r.h.ah = ah;
    r.h.al = al;
    r.x.bx = bx;
    r.x.cx = cx;
    r.x.dx = dx;
    r.x.cflag = 0;
    s.ds = ds;
    s.es = es;
    dos_int21(&r, &s);
    return {r.x.cflag != 0, r.x.ax, r.x.bx, r.x.cx, r.x.dx};
}

Out alloc(uint16_t paragraphs) { return int21(0x48, 0, paragraphs, 0, 0, 0, 0); }
Out dos_free(uint16_t seg) { return int21(0x49, 0, 0, 0, 0, 0, seg); }
Out resize(uint16_t seg, uint16_t paragraphs) { return int21(0x4A, 0, paragraphs, 0, 0, 0, seg); }

// The program's block cut to what it uses, as the library's start-up leaves it.
void shrink_program(void) {
    Out o = resize(PC_PSP_SEG, kProgramSize);
    ASSERT_FALSE(o.carry);
}

uint16_t alloc_ok(uint16_t paragraphs) {
    Out o = alloc(paragraphs);
    EXPECT_FALSE(o.carry) << "allocating " << paragraphs;
    return o.ax;
}

void put_name(const std::string& name, uint16_t off = kNameOff) {
    for (size_t i = 0; i <= name.size(); i++)
        pokeb(kNameSeg, uint16_t(off + i), i < name.size() ? uint8_t(name[i]) : 0);
}

Out create(const std::string& name, uint16_t attr = 0) {
    put_name(name);
    return int21(0x3C, 0, 0, attr, kNameOff, kNameSeg, 0);
}
Out open_file(const std::string& name, uint8_t access) {
    put_name(name);
    return int21(0x3D, access, 0, 0, kNameOff, kNameSeg, 0);
}
Out close_file(uint16_t h) { return int21(0x3E, 0, h, 0, 0, 0, 0); }
Out read_file(uint16_t h, uint16_t seg, uint16_t off, uint16_t n) {
    return int21(0x3F, 0, h, n, off, seg, 0);
}
Out write_file(uint16_t h, uint16_t seg, uint16_t off, uint16_t n) {
    return int21(0x40, 0, h, n, off, seg, 0);
}
Out device_info(uint16_t h) { return int21(0x44, 0, h, 0, 0, 0, 0); }

Out delete_file(const std::string& name) {
    put_name(name);
    return int21(0x41, 0, 0, 0, kNameOff, kNameSeg, 0);
}
Out attributes(const std::string& name) {
    put_name(name);
    return int21(0x43, 0, 0, 0, kNameOff, kNameSeg, 0);
}
// 56h: the old name at DS:DX, the new one at ES:DI.
Out rename_file(const std::string& from, const std::string& to) {
    constexpr uint16_t kToOff = kNameOff + 0x200;
    put_name(from);
    put_name(to, kToOff);
    REGS r{};
    SREGS s{};
    r.h.ah = 0x56;
    r.x.dx = kNameOff;
    r.x.di = kToOff;
    s.ds = s.es = kNameSeg;
    dos_int21(&r, &s);
    return {r.x.cflag != 0, r.x.ax, r.x.bx, r.x.cx, r.x.dx};
}

std::vector<std::string> host_dir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes text through handle h; the bytes DOS reports written.
uint16_t write_text(uint16_t h, const std::string& text) {
    for (size_t k = 0; k < text.size(); k++) pokeb(kBufSeg, uint16_t(k), uint8_t(text[k]));
    Out w = write_file(h, kBufSeg, 0, uint16_t(text.size()));
    return w.carry ? 0 : w.ax;
}

// Creates name, writes text and closes: "" when each step succeeded, else what went wrong.
std::string save(const std::string& name, const std::string& text) {
    Out c = create(name);
    if (c.carry) return "create: error " + std::to_string(c.ax);
    if (write_text(c.ax, text) != text.size()) return "write fell short";
    Out cl = close_file(c.ax);
    if (cl.carry) return "close: error " + std::to_string(cl.ax);
    return "";
}

struct stat host_stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The unprivileged user a root test process becomes to meet the host's permissions.
constexpr uid_t kNobody = 65534;

// Runs fn in a child process, as user and group kNobody when this process is root (unless told to
// stay), and gives back what fn returned: "" when everything went as expected, else what did not.
// The child's limits, filters and signal dispositions die with it.  nullopt when the child could
// not drop its privileges.
std::optional<std::string> in_child(const std::function<std::string()>& fn,
                                    bool unprivileged = true) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return "no pipe";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(pipe_fd[0]);
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
             setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(77);
        std::string result = fn();
        if (write(pipe_fd[1], result.data(), result.size()) < 0) _exit(1);
        _exit(0);
    }
    close(pipe_fd[1]);
    std::string result;
    char buf[256];
    for (ssize_t k; (k = read(pipe_fd[0], buf, sizeof buf)) > 0;) result.append(buf, size_t(k));
    close(pipe_fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status);
    return result;
}

// Runs fn in a child process that is then killed (SIGKILL) before it can close anything, as a run
// is killed in the middle of a save.  1 when the child ended so, 0 when it did not, -1 when fn
// returned false: it could not arrange what it needed.
int killed_in_child(const std::function<bool()>& fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        if (!fn()) _exit(77);
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Makes system call nr of this process fail with err, only when its third argument has one of
// arg_bits where they are given.  For a child process only (there is no way back).  False where
// the filter cannot be installed.
bool refuse_call(uint32_t nr, int err, uint32_t arg_bits = 0) {
#if defined(__x86_64__)
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    constexpr uint32_t arch = 0;
    return false;
#endif
    constexpr uint32_t third_arg = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
    const uint32_t refuse = SECCOMP_RET_ERRNO | uint32_t(err);
    // clang-format off
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (arg_bits) {
        filter.insert(filter.end(), {
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, third_arg),  // its low half (little-endian)
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, arg_bits, 0, 1),
        });
    } else {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
    }
    filter.insert(filter.end(), {
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
    // clang-format on
    sock_fprog program = {uint16_t(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes this process see a file system without unnamed temporary files: every open with
// O_TMPFILE fails with EOPNOTSUPP, as there.
bool refuse_unnamed_files(void) {
    return refuse_call(__NR_openat, EOPNOTSUPP, O_TMPFILE & ~O_DIRECTORY);
}

// Whether the file system of the current directory makes unnamed temporary files.
bool unnamed_files_here(void) {
    int fd = open(".", O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        folder_.emplace("dos_test.", TempFolder::ENTER);
        ASSERT_TRUE(folder_->made());
    }
    void TearDown() override {
        pc_reset();  // closes the handles a test left open
        EXPECT_TRUE(folder_->leave());
        folder_.reset();
    }
    std::optional<TempFolder> folder_;
};

// ---- the arena ---------------------------------------------------------------------------------

TEST_F(DosTest, ResetGivesTheProgramAllMemory) {
    Mcb m = mcb_of(PC_PSP_SEG);
    EXPECT_EQ(m.sig, 'Z');
    EXPECT_EQ(m.owner, PC_PSP_SEG);
    EXPECT_EQ(m.size, PC_ARENA_END - PC_PSP_SEG);
    Out o = alloc(1);
    EXPECT_TRUE(o.carry);
    EXPECT_EQ(o.ax, 8);
    EXPECT_EQ(o.bx, 0);
}

TEST_F(DosTest, AllocationsSplitTheFreeBlockInOrder) {
    shrink_program();
    EXPECT_EQ(mcb_of(PC_PSP_SEG).size, kProgramSize);
    EXPECT_EQ(mcb_of(PC_PSP_SEG).sig, 'M');
    const uint16_t sizes[] = {0x3001, 1, 0x10, 0, 0x1000};
    uint16_t expect = kFirstFree, used = 0;
    for (uint16_t n : sizes) {
        SCOPED_TRACE(n);
        uint16_t seg = alloc_ok(n);
        EXPECT_EQ(seg, expect);
        Mcb m = mcb_of(seg);
        EXPECT_EQ(m.sig, 'M');
        EXPECT_EQ(m.owner, PC_PSP_SEG);
        EXPECT_EQ(m.size, n);  // exactly what was asked: no paragraph added
        expect = uint16_t(seg + n + 1);
        used = uint16_t(used + n + 1);
    }
    Mcb rest = mcb_of(expect);
    EXPECT_EQ(rest.sig, 'Z');
    EXPECT_EQ(rest.owner, 0);
    EXPECT_EQ(rest.size, kFreeSize - used);

    // An exact fit takes the last block whole: no zero-sized block is split off behind it.
    uint16_t last = alloc_ok(rest.size);
    EXPECT_EQ(last, expect);
    EXPECT_EQ(mcb_of(last).sig, 'Z');
    Out o = alloc(1);
    EXPECT_TRUE(o.carry);
    EXPECT_EQ(o.ax, 8);
    EXPECT_EQ(o.bx, 0);
}

TEST_F(DosTest, AllocationTooLargeReportsTheLargestBlock) {
    struct Case {
        const char* what;
        uint16_t request;
        bool carry;
        uint16_t ax, bx;
    };
    // clang-format off
    const Case cases[] = {
        {"one more than free", kFreeSize + 1, true, 8, kFreeSize},
        {"FFFFh asks for the largest", 0xFFFF, true, 8, kFreeSize},
        {"exactly what is free", kFreeSize, false, kFirstFree, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        shrink_program();
        Out o = alloc(c.request);
        EXPECT_EQ(o.carry, c.carry);
        EXPECT_EQ(o.ax, c.ax);
        if (c.carry) {
            EXPECT_EQ(o.bx, c.bx);
        }
    }
}

TEST_F(DosTest, LargestBlockIsTheLargestHoleNotTheSum) {
    shrink_program();
    uint16_t a = alloc_ok(0x200);
    alloc_ok(0x10);
    uint16_t tail = alloc_ok(uint16_t(kFreeSize - 0x200 - 1 - 0x10 - 1 - 0x300 - 1));
    alloc_ok(0x300);
    ASSERT_FALSE(dos_free(a).carry);
    ASSERT_FALSE(dos_free(tail).carry);
    Out o = alloc(0xFFFF);
    EXPECT_TRUE(o.carry);
    EXPECT_EQ(o.ax, 8);
    EXPECT_EQ(o.bx, kFreeSize - 0x200 - 1 - 0x10 - 1 - 0x300 - 1);
}

TEST_F(DosTest, FreeRefusesSegmentsThatStartNoBlock) {
    struct Case {
        const char* what;
        int32_t seg;  // -1: the allocated block itself
        bool carry;
        uint16_t ax;
    };
    // clang-format off
    const Case cases[] = {
        {"the block", -1, false, 0},
        {"the program's block", PC_PSP_SEG, false, 0},
        {"segment 0", 0, true, 9},
        {"inside the block", kFirstFree + 1, true, 9},
        {"inside the block, behind data that look like an MCB", kFirstFree + 0x11, true, 9},
        {"the block's MCB", kFirstFree - 1, true, 9},
        {"the program's data segment", PC_DGROUP_SEG, true, 9},
        {"inside the free block", kFirstFree + 0x200, true, 9},
        {"display memory", PC_ARENA_END, true, 9},
        {"FFFFh", 0xFFFF, true, 9},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        shrink_program();
        uint16_t a = alloc_ok(0x100);
        ASSERT_EQ(a, kFirstFree);
        uint8_t* fake = mem + (uint32_t(a + 0x10) << 4);  // the program's data in A
        const uint8_t look_alike[5] = {'M', 0x00, 0x10, 0x10, 0x00};
        std::copy(look_alike, look_alike + 5, fake);
        Out o = dos_free(c.seg < 0 ? a : uint16_t(c.seg));
        EXPECT_EQ(o.carry, c.carry);
        if (c.carry) {
            EXPECT_EQ(o.ax, c.ax);
            EXPECT_EQ(mcb_of(a).owner, PC_PSP_SEG);  // a refused free changes nothing
        }
    }
}

TEST_F(DosTest, DamagedChainGivesError7) {
    // Arena: program, block A (100h), free rest (the last block).
    struct Case {
        const char* what;
        uint32_t at;   // byte of the MCB to overwrite
        int32_t base;  // the MCB: 0 A's, 1 the program's, 2 the last one
        uint8_t value;
    };
    // clang-format off
    const Case cases[] = {
        {"A's signature", 0, 0, 'X'},
        {"A's signature cleared", 0, 0, 0},
        {"the program's signature", 0, 1, 'm'},
        {"the last block's signature", 0, 2, 'X'},
        {"the last block marked M: chain runs on at A000h", 0, 2, 'M'},
        {"the last block's size runs past A000h", 4, 2, 0xFF},
        {"A's size runs past A000h", 4, 0, 0xFF},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t ah : {0x48, 0x49, 0x4A}) {
            SCOPED_TRACE(ah);
            pc_reset();
            shrink_program();
            uint16_t a = alloc_ok(0x100);
            const uint16_t mcbs[3] = {uint16_t(a - 1), PC_PROGRAM_MCB, uint16_t(a + 0x100)};
            uint16_t mcb = mcbs[c.base];
            mem[(uint32_t(mcb) << 4) + c.at] = c.value;
            Out o = int21(ah, 0, 0x10, 0, 0, 0, PC_PSP_SEG);
            EXPECT_TRUE(o.carry);
            EXPECT_EQ(o.ax, 7);
        }
    }
}

TEST_F(DosTest, FreedNeighboursMergeAndAreReused) {
    struct Case {
        const char* what;
        int order[3];  // blocks A, B, C (0, 1, 2) freed in this order; -1 ends
    };
    // clang-format off
    const Case cases[] = {
        {"A then B", {0, 1, -1}},
        {"B then A", {1, 0, -1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        shrink_program();
        uint16_t blk[3] = {alloc_ok(0x100), alloc_ok(0x100), alloc_ok(0x100)};
        for (int i : c.order) {
            if (i < 0) break;
            ASSERT_FALSE(dos_free(blk[i]).carry);
        }
        Mcb hole = mcb_of(blk[0]);
        EXPECT_EQ(hole.owner, 0);
        EXPECT_EQ(hole.size, 0x201);  // A, B's MCB and B
        EXPECT_EQ(mcb_of(blk[2]).owner, PC_PSP_SEG);

        // First fit: a block that fits the hole goes there, splitting it.
        EXPECT_EQ(alloc_ok(0x80), blk[0]);
        Mcb rest = mcb_of(uint16_t(blk[0] + 0x81));
        EXPECT_EQ(rest.owner, 0);
        EXPECT_EQ(rest.size, 0x201 - 0x81);
        // One that does not goes after C.
        EXPECT_EQ(alloc_ok(0x181), blk[2] + 0x101);
    }
}

TEST_F(DosTest, FreeingEverythingLeavesOneFreeBlock) {
    shrink_program();
    uint16_t blk[4];
    for (uint16_t& b : blk) b = alloc_ok(0x40);
    for (uint16_t i : {2, 0, 3, 1}) ASSERT_FALSE(dos_free(blk[i]).carry);
    Mcb m = mcb_of(kFirstFree);
    EXPECT_EQ(m.sig, 'Z');
    EXPECT_EQ(m.owner, 0);
    EXPECT_EQ(m.size, kFreeSize);
    EXPECT_EQ(alloc_ok(kFreeSize), kFirstFree);
}

TEST_F(DosTest, Resize) {
    // Arena: program, A = 2012h (100h), B = 2113h (100h), free rest 7DECh at 2214h.
    constexpr uint16_t kA = kFirstFree, kB = kFirstFree + 0x101;
    struct Case {
        const char* what;
        bool free_b;  // B freed first, so that it and the rest are free behind A
        uint16_t es, bx;
        bool carry;
        uint16_t ax, bx_out;  // error and BX when carry
        uint16_t a_size;      // A's size afterwards
        uint8_t a_sig;
        uint16_t after_size;  // size of the free block behind A afterwards (0: none checked)
    };
    // clang-format off
    const Case cases[] = {
        {"shrink splits off a free block", false, kA, 0x80, false, 0, 0, 0x80, 'M', 0x7F},
        {"shrink to 0", false, kA, 0, false, 0, 0, 0, 'M', 0xFF},
        {"shrink: the split-off part joins the free space behind", true, kA, 0x80, false, 0, 0, 0x80,
         'M', kFreeSize - 0x81},
        {"same size", false, kA, 0x100, false, 0, 0, 0x100, 'M', 0},
        {"grow into the freed block behind", true, kA, 0x180, false, 0, 0, 0x180, 'M',
         kFreeSize - 0x180 - 1},
        {"grow to all the free space", true, kA, kFreeSize, false, 0, 0, kFreeSize, 'Z', 0},
        {"grow past a block in use", false, kA, 0x101, true, 8, 0x100, 0x100, 'M', 0},
        {"grow past the free space: made as large as it can be", true, kA, kFreeSize + 1, true, 8,
         kFreeSize, kFreeSize, 'Z', 0},
        {"not a block: the program's data segment", false, PC_DGROUP_SEG, 0x10, true, 9, 0, 0x100,
         'M', 0},
        {"not a block: inside A", false, kA + 1, 0x10, true, 9, 0, 0x100, 'M', 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        shrink_program();
        ASSERT_EQ(alloc_ok(0x100), kA);
        ASSERT_EQ(alloc_ok(0x100), kB);
        if (c.free_b) {
            ASSERT_FALSE(dos_free(kB).carry);
        }
        Out o = resize(c.es, c.bx);
        EXPECT_EQ(o.carry, c.carry);
        if (c.carry) {
            EXPECT_EQ(o.ax, c.ax);
            if (c.ax == 8) {
                EXPECT_EQ(o.bx, c.bx_out);
            }
        }
        Mcb a = mcb_of(kA);
        EXPECT_EQ(a.size, c.a_size);
        EXPECT_EQ(a.sig, c.a_sig);
        EXPECT_EQ(a.owner, PC_PSP_SEG);
        if (c.after_size) {
            Mcb after = mcb_of(uint16_t(kA + a.size + 1));
            EXPECT_EQ(after.owner, 0);
            EXPECT_EQ(after.size, c.after_size);
            // The freed space is what the next allocation gets.
            EXPECT_EQ(alloc_ok(c.after_size), kA + a.size + 1);
        }
        if (!c.free_b) {
            EXPECT_EQ(mcb_of(kB).size, 0x100);
        }
    }
}

// ---- files -------------------------------------------------------------------------------------

TEST_F(DosTest, CreateWriteReadRoundTrip) {
    const uint16_t n = 300;
    for (uint16_t k = 0; k < n; k++) pokeb(kBufSeg, k, uint8_t(k * 7 + 1));
    Out c = create("round.txt");
    ASSERT_FALSE(c.carry);
    EXPECT_EQ(c.ax, 5);  // 0-4 are the standard devices
    Out w = write_file(c.ax, kBufSeg, 0, n);
    EXPECT_FALSE(w.carry);
    EXPECT_EQ(w.ax, n);
    EXPECT_FALSE(close_file(c.ax).carry);

    std::string host = read_whole("round.txt");
    ASSERT_EQ(host.size(), n);
    for (uint16_t k = 0; k < n; k++) EXPECT_EQ(uint8_t(host[k]), uint8_t(k * 7 + 1)) << k;

    Out o = open_file("round.txt", 0);
    ASSERT_FALSE(o.carry);
    Out r = read_file(o.ax, 0x4000, 0, 1000);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, n);
    for (uint16_t k = 0; k < n; k++) EXPECT_EQ(peekb(0x4000, k), uint8_t(k * 7 + 1)) << k;
    EXPECT_EQ(peekb(0x4000, n), 0);  // nothing past what was read
    Out eof = read_file(o.ax, 0x4000, 0, 1000);
    EXPECT_FALSE(eof.carry);
    EXPECT_EQ(eof.ax, 0);
    EXPECT_FALSE(close_file(o.ax).carry);
}

// The directory bit is ignored as DOS ignores it: the file made is an ordinary one.
TEST_F(DosTest, ANewFileTakesTheModeItsAttributesAsk) {
    mode_t mask = umask(0);
    umask(mask);
    struct Case {
        uint16_t attr;
        mode_t mode;
    };
    const Case cases[] = {{0x00, 0666}, {0x01, 0444}, {0x20, 0666}, {0x21, 0444},
                          {0x10, 0666}, {0x11, 0444}, {0x36, 0666}};
    for (Case c : cases) {
        SCOPED_TRACE(c.attr);
        std::remove("new.txt");
        Out h = create("new.txt", c.attr);
        ASSERT_FALSE(h.carry) << "error " << h.ax;
        EXPECT_EQ(write_text(h.ax, "text"), 4) << "the handle writes a read-only file it made";
        EXPECT_FALSE(close_file(h.ax).carry);
        EXPECT_EQ(read_whole("new.txt"), "text");
        EXPECT_TRUE(S_ISREG(host_stat("new.txt").st_mode));
        EXPECT_EQ(host_stat("new.txt").st_mode & 07777, c.mode & ~mask);
        Out a = attributes("new.txt");
        EXPECT_EQ(a.cx, (c.attr & 0x01) ? 0x01 : 0x00) << "43h sees no directory";
    }
}

TEST_F(DosTest, CreateTruncatesAnExistingFile) {
    write_whole("old.txt", "some old content");
    Out c = create("old.txt");
    ASSERT_FALSE(c.carry);
    Out r = read_file(c.ax, kBufSeg, 0, 100);  // the handle reads too: the new, empty text
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(read_whole("old.txt"), "some old content") << "the old text stays until the close";
    EXPECT_FALSE(close_file(c.ax).carry);
    EXPECT_EQ(read_whole("old.txt"), "");
    EXPECT_EQ(host_dir("."), std::vector<std::string>{"old.txt"}) << "nothing else left behind";
}

TEST_F(DosTest, ANewTextTakesTheOldOnesPlaceKeepingItsPermissions) {
    write_whole("keep.txt", "old");
    ASSERT_EQ(chmod("keep.txt", 0640), 0);
    ASSERT_EQ(symlink("keep.txt", "link.txt"), 0);
    for (const char* name : {"KEEP.TXT", "link.txt"}) {
        SCOPED_TRACE(name);
        Out c = create(name);
        ASSERT_FALSE(c.carry);
        for (uint16_t k = 0; k < 3; k++) pokeb(kBufSeg, k, uint8_t("new"[k]));
        EXPECT_EQ(write_file(c.ax, kBufSeg, 0, 3).ax, 3);
        EXPECT_FALSE(close_file(c.ax).carry);
        EXPECT_EQ(read_whole("keep.txt"), "new");
        struct stat st;
        ASSERT_EQ(stat("keep.txt", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        ASSERT_EQ(lstat("link.txt", &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a link is written through, not replaced";
        write_whole("keep.txt", "old");
    }
}

TEST_F(DosTest, AFailedWriteLeavesTheOldFileAndTheCloseSaysSo) {
    write_whole("old.txt", "precious");
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // The soft limit only: without CAP_SYS_RESOURCE, even root cannot raise a hard limit again.
    struct rlimit small = {100, before.rlim_max};
    Out c = create("old.txt");
    ASSERT_FALSE(c.carry);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Out w = write_file(c.ax, kBufSeg, 0, 1000);  // the file may not grow past 100 bytes
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_FALSE(w.carry);
    EXPECT_EQ(w.ax, 100) << "a short write, as on a full disk";
    Out cl = close_file(c.ax);
    EXPECT_TRUE(cl.carry);
    EXPECT_EQ(cl.ax, 5);
    EXPECT_EQ(read_whole("old.txt"), "precious");
    EXPECT_EQ(host_dir("."), std::vector<std::string>{"old.txt"});
}

// What is wrong with the host file at path: "" when it holds want.
std::string text_check(const std::string& path, const std::string& want) {
    std::string got = read_whole(path);
    return got == want ? "" : path + " holds \"" + got + "\"; ";
}

// Files that cannot be replaced by a new file: those with further names, which must all see the
// new text, and those in a folder that takes no new file.  Their new text is written into them,
// so they keep their inode, mode and every name, and nothing is left beside them.
struct InPlaceCase {
    const char* what;
    const char* name;                // the DOS name saved to
    const char* file;                // the host file written
    std::vector<std::string> names;  // every host name that must show the new text
    void (*setup)();
    bool needs_root = false;  // the file must belong to another user than the one saving
};
// clang-format off
const InPlaceCase kInPlaceCases[] = {
    {"a second name", "w.txt", "w.txt", {"w.txt", "second.txt"},
     [] { ASSERT_EQ(link("w.txt", "second.txt"), 0); }},
    // The names are given in the files' own case: the folders are open to every user, where a
    // name matches only a file of the saving user's own in another case.
    {"a second name in another folder", "w.txt", "w.txt", {"w.txt", "other/third.txt"},
     [] {
         std::filesystem::create_directory("other");
         ASSERT_EQ(link("w.txt", "other/third.txt"), 0);
     }},
    {"a folder the process may not change", "fixed\\w.txt", "fixed/w.txt", {"fixed/w.txt"},
     [] {
         std::filesystem::create_directory("fixed");
         ASSERT_EQ(rename("w.txt", "fixed/w.txt"), 0);
         ASSERT_EQ(chmod("fixed", 0555), 0);
     }},
    {"a link to a file in such a folder", "link.txt", "fixed/w.txt", {"fixed/w.txt", "link.txt"},
     [] {
         std::filesystem::create_directory("fixed");
         ASSERT_EQ(rename("w.txt", "fixed/w.txt"), 0);
         ASSERT_EQ(symlink("fixed/w.txt", "link.txt"), 0);
         ASSERT_EQ(chmod("fixed", 0555), 0);
     }},
    // Only the owner of a file or of its sticky folder may put another file in its place.
    {"another user's file in a sticky folder", "sticky\\w.txt", "sticky/w.txt", {"sticky/w.txt"},
     [] {
         std::filesystem::create_directory("sticky");
         ASSERT_EQ(rename("w.txt", "sticky/w.txt"), 0);
         ASSERT_EQ(chmod("sticky", 01777), 0);
     },
     true},
};
// clang-format on

// Sets up an in-place case in an empty test folder that an unprivileged child may use: w.txt
// holds old_text.
void in_place_setup(const InPlaceCase& c, const std::string& old_text) {
    ASSERT_EQ(chmod(".", 0777), 0);
    write_whole("w.txt", old_text);
    ASSERT_EQ(chmod("w.txt", 0646), 0);
    c.setup();
}

std::vector<std::string> host_tree(void) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
        names.push_back(e.path().lexically_relative("."));
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(DosTest, AFileThatCannotBeReplacedIsWrittenInPlace) {
    for (const InPlaceCase& c : kInPlaceCases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) {
            std::printf("skipped: %s: needs root to make another user's file\n", c.what);
            continue;
        }
        pc_reset();
        for (const std::string& e : host_dir(".")) {
            chmod(e.c_str(), 0777);
            std::filesystem::remove_all(e);
        }
        in_place_setup(c, "the old text of the file");
        const struct stat before = host_stat(c.file);
        const std::vector<std::string> tree = host_tree();
        std::optional<std::string> failed = in_child([&c] {
            std::string wrong;
            for (const char* text : {"a new text, longer than the old one", "short"}) {
                std::string saved = save(c.name, text);
                if (!saved.empty()) wrong += saved + "; ";
                for (const std::string& n : c.names) wrong += text_check(n, text);
            }
            // The handle reads back what it wrote, not the old text.
            Out h = create(c.name);
            if (h.carry) return wrong + "create refused";
            write_text(h.ax, "abc");
            Out r = read_file(h.ax, kBufSeg, 0, 10);
            if (r.carry || r.ax != 0) wrong += "read past the new text; ";
            close_file(h.ax);
            return wrong + text_check(c.file, "abc");
        });
        if (!failed) GTEST_SKIP() << "could not become an unprivileged user";
        EXPECT_EQ(*failed, "");
        struct stat now = host_stat(c.file);
        EXPECT_EQ(now.st_ino, before.st_ino);
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(now.st_nlink, before.st_nlink);
        EXPECT_EQ(host_tree(), tree) << "nothing left beside it";
    }
}

TEST_F(DosTest, AFullDiskLeavesTheOldTextOfAFileWrittenInPlaceWhole) {
    // The file may not grow past 100 bytes: the room for the new text is not there.  A new text
    // longer than the old one finds that out as the room is reserved; one over the old bytes past
    // the limit would find it out while it overwrites them.
    struct Size {
        size_t old_bytes, new_bytes;
    };
    for (Size size : {Size{32, 1200}, Size{300, 200}})
        for (const InPlaceCase& c : kInPlaceCases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(size.old_bytes);
            if (c.needs_root && geteuid() != 0) continue;
            std::string old_text;
            for (size_t k = 0; k < size.old_bytes; k++) old_text += char('a' + k % 26);
            pc_reset();
            for (const std::string& e : host_dir(".")) {
                chmod(e.c_str(), 0777);
                std::filesystem::remove_all(e);
            }
            in_place_setup(c, old_text);
            const std::vector<std::string> tree = host_tree();
            std::optional<std::string> failed = in_child([&c, size] {
                std::signal(SIGXFSZ, SIG_IGN);
                struct rlimit small = {100, 100};
                if (setrlimit(RLIMIT_FSIZE, &small) != 0) return std::string("no limit");
                Out h = create(c.name);
                if (h.carry) return "create: error " + std::to_string(h.ax);
                // The new text waits in memory, where the file-size limit holds as well: a write
                // past it falls short, as on a full disk, and never reports more than it took.
                std::string wrong;
                for (size_t k = 0; k < size.new_bytes; k += 100)
                    if (write_text(h.ax, std::string(100, 'n')) > 100)
                        wrong += "a write reported more than it was given; ";
                Out cl = close_file(h.ax);
                if (!cl.carry || cl.ax != 5) wrong += "the close reported no failure; ";
                return wrong;
            });
            if (!failed) GTEST_SKIP() << "could not become an unprivileged user";
            EXPECT_EQ(*failed, "");
            for (const std::string& n : c.names) EXPECT_TRUE(read_whole(n) == old_text) << n;
            EXPECT_EQ(host_stat(c.file).st_size, off_t(old_text.size()));
            EXPECT_EQ(host_tree(), tree);
        }
}

// A new file takes the place of the old one only with everything of the old file that the host
// keeps besides its bytes.  (The inode changes, which shows that the file was replaced, not
// written in place, where all of it would stay by itself.)
TEST_F(DosTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    // clang-format off
    const mode_t modes[] = {0640, 0606, 02660, 04644, 0200};
    // clang-format on
    for (mode_t mode : modes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
        SCOPED_TRACE(octal);
        pc_reset();
        write_whole("w.txt", "old");
        ASSERT_EQ(chown("w.txt", kNobody, kNobody), 0);
        ASSERT_EQ(chmod("w.txt", mode), 0);
        const struct stat before = host_stat("w.txt");
        EXPECT_EQ(save("W.TXT", "new"), "");
        struct stat now = host_stat("w.txt");
        EXPECT_NE(now.st_ino, before.st_ino);
        EXPECT_EQ(now.st_uid, kNobody);
        EXPECT_EQ(now.st_gid, kNobody);
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(read_whole("w.txt"), "new");
        EXPECT_EQ(host_dir("."), std::vector<std::string>{"w.txt"});
    }
}

// The extended attributes of path, by name; nullopt when they cannot be listed.
std::optional<std::map<std::string, std::string>> xattrs_of(const std::string& path) {
    char names[4096];
    ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    if (n < 0) return std::nullopt;
    std::map<std::string, std::string> all;
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        ssize_t k = lgetxattr(path.c_str(), names + at, value, sizeof value);
        if (k >= 0) all[names + at] = std::string(value, size_t(k));
    }
    return all;
}

// A POSIX ACL as the kernel keeps it in system.posix_acl_access and system.posix_acl_default:
// version 2, then (tag, permissions, id) per entry, in the order of the tags.
std::string posix_acl(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string bytes;
    auto put = [&bytes](uint32_t v, int n) {
        for (int k = 0; k < n; k++) bytes += char((v >> (8 * k)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return bytes;
}
enum : uint32_t {
    ACL_OWNER = 0x01,
    ACL_NAMED_USER = 0x02,
    ACL_OWNING_GROUP = 0x04,
    ACL_MASK_ENTRY = 0x10,
    ACL_OTHERS = 0x20,
    ACL_NO_ID = 0xFFFFFFFF
};

TEST_F(DosTest, AReplacedFileKeepsExactlyItsExtendedAttributes) {
    write_whole("probe", "");
    if (setxattr("probe", "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    std::remove("probe");
    // Owner rw, the unprivileged user r, group r, others nothing: mode 0640 with an ACL.
    const std::string access = posix_acl({{ACL_OWNER, 6, ACL_NO_ID},
                                          {ACL_NAMED_USER, 4, kNobody},
                                          {ACL_OWNING_GROUP, 4, ACL_NO_ID},
                                          {ACL_MASK_ENTRY, 4, ACL_NO_ID},
                                          {ACL_OTHERS, 0, ACL_NO_ID}});
    // A folder's default ACL gives every new file in it an ACL of its own.
    const std::string inherited = posix_acl({{ACL_OWNER, 7, ACL_NO_ID},
                                             {ACL_NAMED_USER, 7, kNobody},
                                             {ACL_OWNING_GROUP, 5, ACL_NO_ID},
                                             {ACL_MASK_ENTRY, 7, ACL_NO_ID},
                                             {ACL_OTHERS, 5, ACL_NO_ID}});
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> on_file, on_folder;
    };
    // clang-format off
    const Case cases[] = {
        {"a user attribute", {{"user.note", "kept"}}, {}},
        {"several, one empty", {{"user.a", "1"}, {"user.b", ""}, {"user.c", std::string(300, 'c')}}, {}},
        {"an access ACL", {{"system.posix_acl_access", access}}, {}},
        {"an ACL and a user attribute", {{"system.posix_acl_access", access}, {"user.note", "x"}}, {}},
        {"none, in a folder whose default ACL a new file inherits", {},
         {{"system.posix_acl_default", inherited}}},
        {"its own, in such a folder", {{"user.note", "kept"}},
         {{"system.posix_acl_default", inherited}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        std::filesystem::remove_all("d");
        std::filesystem::create_directory("d");
        write_whole("d/w.txt", "old");
        ASSERT_EQ(chmod("d/w.txt", 0640), 0);
        bool refused = false;
        for (const auto& [name, value] : c.on_file)
            refused |= setxattr("d/w.txt", name, value.data(), value.size(), 0) != 0;
        for (const auto& [name, value] : c.on_folder)
            refused |= setxattr("d", name, value.data(), value.size(), 0) != 0;
        if (refused) {
            std::printf("skipped: %s: the file system refuses these attributes\n", c.what);
            continue;
        }
        const struct stat before = host_stat("d/w.txt");
        std::optional<std::map<std::string, std::string>> old_attrs = xattrs_of("d/w.txt");
        ASSERT_TRUE(old_attrs);
        EXPECT_EQ(old_attrs->size(), c.on_file.size());
        EXPECT_EQ(save("D\\W.TXT", "new"), "");
        EXPECT_EQ(read_whole("d/w.txt"), "new");
        EXPECT_NE(host_stat("d/w.txt").st_ino, before.st_ino);
        EXPECT_EQ(host_stat("d/w.txt").st_mode, before.st_mode);
        EXPECT_EQ(xattrs_of("d/w.txt"), old_attrs);
        EXPECT_EQ(host_dir("d"), std::vector<std::string>{"w.txt"});
    }
}

// A mode or an attribute that the new file cannot be given fails the save, and the old file stays;
// an owner the system does not let the process give is no failure.
TEST_F(DosTest, WhatOfTheIdentityCannotBeGivenDecidesTheSave) {
    struct Case {
        const char* what;
        uint32_t call;
        bool saved;
    };
    // clang-format off
    const Case cases[] = {
        {"the mode cannot be set", __NR_fchmod, false},
        {"an attribute cannot be set", __NR_fsetxattr, false},
        {"the owner cannot be given", __NR_fchown, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        for (const std::string& e : host_dir(".")) std::filesystem::remove_all(e);
        write_whole("w.txt", "old");
        ASSERT_EQ(chmod("w.txt", 0640), 0);
        if (setxattr("w.txt", "user.note", "kept", 4, 0) != 0 && c.call == __NR_fsetxattr) {
            std::printf("skipped: %s: this file system keeps no user attributes\n", c.what);
            continue;
        }
        if (geteuid() == 0) {
            ASSERT_EQ(chown("w.txt", kNobody, kNobody), 0);
        }
        const struct stat before = host_stat("w.txt");
        std::optional<std::string> result = in_child(
            [&c] {
                if (!refuse_call(c.call, EPERM)) return std::string("no filter");
                return save("w.txt", "new");
            },
            false);
        ASSERT_TRUE(result);
        if (*result == "no filter") GTEST_SKIP() << "cannot refuse a call to a child here";
        EXPECT_EQ(*result, c.saved ? "" : "close: error 5");
        EXPECT_EQ(read_whole("w.txt"), c.saved ? "new" : "old");
        EXPECT_EQ(host_dir("."), std::vector<std::string>{"w.txt"});
        // A new file whose group could not be made the old one's gives that group's access to no
        // other group.
        struct stat now = host_stat("w.txt");
        EXPECT_EQ(now.st_mode,
                  now.st_gid == before.st_gid ? before.st_mode : before.st_mode & ~mode_t(S_IRWXG));
        if (!c.saved) {
            EXPECT_EQ(now.st_ino, before.st_ino);
            EXPECT_EQ(now.st_uid, before.st_uid);
        }
    }
}

// A file this process may write but not read cannot show it its user attributes, which a new file
// would then lack: it is written in place and keeps them.
TEST_F(DosTest, AFileWhoseAttributesCannotBeReadIsWrittenInPlace) {
    ASSERT_EQ(chmod(".", 0777), 0);
    write_whole("w.txt", "old");
    if (setxattr("w.txt", "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    if (geteuid() == 0) {
        ASSERT_EQ(chown("w.txt", kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod("w.txt", 0200), 0);
    const struct stat before = host_stat("w.txt");
    std::optional<std::string> failed = in_child([] { return save("w.txt", "new"); });
    if (!failed) GTEST_SKIP() << "could not become an unprivileged user";
    EXPECT_EQ(*failed, "");
    // Not root, the test owns the file and may read it only once it gives itself the right to.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod("w.txt", 0600), 0);
    }
    EXPECT_EQ(read_whole("w.txt"), "new");
    EXPECT_EQ(host_stat("w.txt").st_ino, before.st_ino);
    std::optional<std::map<std::string, std::string>> attrs = xattrs_of("w.txt");
    ASSERT_TRUE(attrs);
    EXPECT_EQ(*attrs, (std::map<std::string, std::string>{{"user.note", "kept"}}));
}

// Where the file system makes unnamed files, the new text has no name until it is complete: no
// moment of a save shows a temporary file, and a run killed in the middle of one leaves nothing.
TEST_F(DosTest, ASaveShowsNoTemporaryFileAtAnyMomentEvenWhenKilled) {
    if (!unnamed_files_here()) GTEST_SKIP() << "this file system makes no unnamed files";
    write_whole("w.txt", "old");
    struct Case {
        const char* name;
        std::vector<std::string> after;
    };
    const Case cases[] = {{"W.TXT", {"w.txt"}}, {"n.txt", {"n.txt", "w.txt"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Out h = create(c.name);
        ASSERT_FALSE(h.carry);
        EXPECT_EQ(write_text(h.ax, "new"), 3);
        EXPECT_EQ(host_dir("."), std::vector<std::string>{"w.txt"}) << "while it is written";
        EXPECT_EQ(read_whole("w.txt"), "old");
        EXPECT_FALSE(close_file(h.ax).carry);
        EXPECT_EQ(host_dir("."), c.after);
        EXPECT_EQ(read_whole(c.after[0]), "new");
        write_whole("w.txt", "old");
        std::remove("n.txt");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(killed_in_child([&c] {
                      Out h = create(c.name);
                      return !h.carry && write_text(h.ax, "new") == 3;
                  }),
                  1);
        EXPECT_EQ(host_dir("."), std::vector<std::string>{"w.txt"});
        EXPECT_EQ(read_whole("w.txt"), "old");
    }
}

// Elsewhere the new text waits under a name of its own, which a killed run leaves behind; the
// next save of the same file removes it.  The name holds the file's own inode number, by which
// the save knows it for its own.
TEST_F(DosTest, WithoutUnnamedFilesTheNextSaveRemovesWhatAKilledOneLeft) {
    write_whole("w.txt", "old");
    int killed = killed_in_child([] {
        if (!refuse_unnamed_files()) return false;
        Out h = create("W.TXT");
        return !h.carry && write_text(h.ax, "half") == 4;
    });
    if (killed < 0) GTEST_SKIP() << "cannot take unnamed files away from a child here";
    ASSERT_EQ(killed, 1);
    std::vector<std::string> left = host_dir(".");
    ASSERT_EQ(left.size(), 2u);
    char want[64];
    std::snprintf(want, sizeof want, ".w.txt.~avio-new-%llx~",
                  (unsigned long long)host_stat(left[0].c_str()).st_ino);
    EXPECT_EQ(left[0], want);
    EXPECT_EQ(read_whole("w.txt"), "old");
    std::optional<std::string> failed = in_child(
        [] {
            if (!refuse_unnamed_files()) return std::string("no filter");
            return save("w.txt", "new");
        },
        false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, "");
    EXPECT_EQ(host_dir("."), std::vector<std::string>{"w.txt"});
    EXPECT_EQ(read_whole("w.txt"), "new");
}

// A save removes only what a killed save of the same file certainly left: a regular file of the
// user's own, with one link, named with the mark and its own inode number.  The user's own files
// that merely look like leftovers (".w.txt.backup", a name with the mark but another number) stay.
TEST_F(DosTest, ASaveRemovesOnlyItsOwnLeftovers) {
    write_whole("w.txt", "old");
    // The name a leftover of the file at path would have.
    auto marked = [](const char* path) {
        char name[64];
        std::snprintf(name, sizeof name, ".w.txt.~avio-new-%llx~",
                      (unsigned long long)host_stat(path).st_ino);
        return std::string(name);
    };
    write_whole("leftover", "a new text a killed save left");
    const std::string leftover = marked("leftover");
    ASSERT_EQ(rename("leftover", leftover.c_str()), 0);
    struct Case {
        const char* name;
        bool removed;
    };
    // clang-format off
    const Case cases[] = {
        {".w.txt.Ab3dE9", false},           // the user's own, in the form of older leftovers
        {".w.txt.backup", false},
        {".w.txt.before", false},
        {".w.txt.~avio-new-1~", false},     // the mark, but not its own inode number
        {".w.txt.~avio-new-~", false},
        {".w.txt.~avio-old-1~", false},     // an old text kept aside: never removed by a save
        {".x.txt.~avio-new-1~", false},     // another file's
    };
    // clang-format on
    for (const Case& c : cases) write_whole(c.name, "the user's own");
    write_whole("two", "two links");
    const std::string linked = marked("two");
    ASSERT_EQ(link("two", linked.c_str()), 0);
    std::string others;
    if (geteuid() == 0) {
        write_whole("theirs", "another user's");
        ASSERT_EQ(chown("theirs", kNobody, kNobody), 0);
        others = marked("theirs");
        ASSERT_EQ(rename("theirs", others.c_str()), 0);
    }
    EXPECT_EQ(save("W.TXT", "new"), "");
    EXPECT_EQ(read_whole("w.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(leftover)) << leftover;
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(c.name), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::exists(linked)) << "a file with a second name";
    if (!others.empty()) {
        EXPECT_TRUE(std::filesystem::exists(others)) << "another user's";
    }
}

// A link that leads to no file yet stands for the file at its end: a save makes that file, and
// the links stay as they are.
TEST_F(DosTest, ALinkToNoFileMakesItsTarget) {
    const std::string here = std::filesystem::current_path();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // (link, its target)
        const char* name;
        const char* made;  // null: refused with error 3
    };
    // clang-format off
    const Case cases[] = {
        {"a link", {{"doc.txt", "target.txt"}}, "doc.txt", "target.txt"},
        {"in another case", {{"doc.txt", "target.txt"}}, "DOC.TXT", "target.txt"},
        {"relative to the link's folder", {{"sub/doc.txt", "../out/t.txt"}}, "SUB\\DOC.TXT",
         "out/t.txt"},
        {"an absolute target", {{"doc.txt", here + "/out/t.txt"}}, "doc.txt", "out/t.txt"},
        {"a chain of links", {{"doc.txt", "sub/l2"}, {"sub/l2", "../out/t.txt"}}, "doc.txt",
         "out/t.txt"},
        {"into a missing folder", {{"doc.txt", "nodir/t.txt"}}, "doc.txt", nullptr},
        {"a loop", {{"doc.txt", "l2"}, {"l2", "doc.txt"}}, "doc.txt", nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        for (const std::string& e : host_dir(".")) std::filesystem::remove_all(e);
        std::filesystem::create_directory("sub");
        std::filesystem::create_directory("out");
        for (const auto& [link, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        const std::vector<std::string> before = host_tree();
        Out h = create(c.name);
        if (!c.made) {
            EXPECT_TRUE(h.carry);
            EXPECT_EQ(h.ax, 3);
            EXPECT_EQ(host_tree(), before);
            continue;
        }
        ASSERT_FALSE(h.carry) << "error " << h.ax;
        EXPECT_EQ(write_text(h.ax, "new"), 3);
        EXPECT_FALSE(close_file(h.ax).carry);
        EXPECT_EQ(read_whole(c.made), "new");
        EXPECT_FALSE(std::filesystem::is_symlink(c.made));
        for (const auto& [link, target] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
            EXPECT_EQ(std::filesystem::read_symlink(link), target) << link;
        }
        std::vector<std::string> after = before;
        after.push_back(c.made);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(host_tree(), after) << "nothing else made";
        // The name now reaches the file through its link.
        Out o = open_file(c.name, 0);
        ASSERT_FALSE(o.carry);
        EXPECT_EQ(read_file(o.ax, kBufSeg, 0, 10).ax, 3);
        close_file(o.ax);
    }
}

TEST_F(DosTest, RenameOntoALinkToNoFileMovesTheFileToItsTarget) {
    std::filesystem::create_directory("out");
    write_whole("doc.txt", "text");
    ASSERT_EQ(symlink("out/doc.bak", "doc.bak"), 0);
    ASSERT_FALSE(rename_file("DOC.TXT", "DOC.BAK").carry);
    EXPECT_EQ(read_whole("out/doc.bak"), "text");
    EXPECT_TRUE(std::filesystem::is_symlink("doc.bak"));
    EXPECT_EQ(host_dir("."), (std::vector<std::string>{"doc.bak", "out"}));
}

TEST_F(DosTest, NamesMatchCaseInsensitively) {
    // Each host file holds its own path, so what is read tells which one was opened.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* name;
        const char* opened;
    };
    // clang-format off
    const Case cases[] = {
        {"upper-case name, lower-case file", {"notes.txt"}, "NOTES.TXT", "notes.txt"},
        {"mixed case", {"Notes.Txt"}, "nOTES.tXT", "Notes.Txt"},
        {"directory and file, backslash", {"sub/deep.txt"}, "SUB\\Deep.TXT", "sub/deep.txt"},
        {"directory and file, slash", {"sub/deep.txt"}, "Sub/DEEP.txt", "sub/deep.txt"},
        {"exact match preferred (lower)", {"ABC", "abc"}, "abc", "abc"},
        {"exact match preferred (upper)", {"ABC", "abc"}, "ABC", "ABC"},
        {"else the first in sorted order", {"abC", "aBc"}, "ABC", "aBc"},
        {"sorted, whatever the directory's order", {"Abc", "aBc", "abC", "ABc", "aBC", "AbC"}, "abc",
         "ABc"},
        {"exact directory preferred", {"D/x", "d/x"}, "d\\X", "d/x"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();  // a run of its own: no name holds a host file from an earlier case
        std::filesystem::remove_all("sub");
        for (const char* d : {"D", "d"}) std::filesystem::remove_all(d);
        for (const char* f :
             {"notes.txt", "Notes.Txt", "ABC", "abc", "abC", "aBc", "Abc", "ABc", "aBC", "AbC"})
            std::remove(f);
        for (const std::string& f : c.files) {
            size_t slash = f.find('/');
            if (slash != std::string::npos) std::filesystem::create_directories(f.substr(0, slash));
            write_whole(f, f);
        }
        Out o = open_file(c.name, 0);
        ASSERT_FALSE(o.carry) << "error " << o.ax;
        Out r = read_file(o.ax, kBufSeg, 0, 100);
        std::string got;
        for (uint16_t k = 0; k < r.ax; k++) got += char(peekb(kBufSeg, k));
        EXPECT_EQ(got, c.opened);
        close_file(o.ax);
    }
}

TEST_F(DosTest, CreateWritesIntoTheMatchingFile) {
    struct Case {
        const char* what;
        const char* name;
        std::vector<std::string> after;  // the directory's entries afterwards
        const char* written;             // the host file that holds the data
    };
    // clang-format off
    const Case cases[] = {
        {"existing file in another case", "NOTES.TXT", {"notes.txt", "sub"}, "notes.txt"},
        {"no match: the name as given", "New.Txt", {"New.Txt", "notes.txt", "sub"}, "New.Txt"},
        {"new file in a matched directory", "SUB\\New.Txt", {"notes.txt", "sub"}, "sub/New.Txt"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("sub");
        std::remove("New.Txt");
        std::filesystem::create_directory("sub");
        write_whole("notes.txt", "old content, longer than the new");
        pokeb(kBufSeg, 0, 'n');
        pokeb(kBufSeg, 1, 'e');
        pokeb(kBufSeg, 2, 'w');
        Out h = create(c.name);
        ASSERT_FALSE(h.carry) << "error " << h.ax;
        EXPECT_EQ(write_file(h.ax, kBufSeg, 0, 3).ax, 3);
        close_file(h.ax);
        EXPECT_EQ(host_dir("."), c.after);
        EXPECT_EQ(read_whole(c.written), "new");
    }
}

TEST_F(DosTest, ANameKeepsTheHostFileItFirstReachedForTheRun) {
    // Each host file holds its own path; the one a step saves to holds "new" afterwards.
    struct Step {
        enum { OPEN, SAVE, MAKE, RESET } what;  // MAKE: another program makes the host file
        const char* name;
    };
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<Step> steps;
        const char* written;
    };
    // clang-format off
    const Case cases[] = {
        {"loaded as typed, saved in upper case", {"notes.txt", "NOTES.TXT"},
         {{Step::OPEN, "notes.txt"}, {Step::SAVE, "NOTES.TXT"}}, "notes.txt"},
        {"loaded in upper case, saved as typed", {"notes.txt", "NOTES.TXT"},
         {{Step::OPEN, "NOTES.TXT"}, {Step::SAVE, "notes.txt"}}, "NOTES.TXT"},
        {"matched in another case, then a sibling appears", {"Notes.Txt"},
         {{Step::OPEN, "NOTES.TXT"}, {Step::MAKE, "NOTES.TXT"}, {Step::SAVE, "notes.txt"}},
         "Notes.Txt"},
        {"made by a save, then a sibling appears", {},
         {{Step::SAVE, "New.Txt"}, {Step::MAKE, "NEW.TXT"}, {Step::SAVE, "new.txt"}}, "New.Txt"},
        {"in a folder, either separator", {"sub/a.jis", "sub/A.JIS", "SUB/A.JIS"},
         {{Step::OPEN, "sub\\a.jis"}, {Step::SAVE, "SUB/A.JIS"}}, "sub/a.jis"},
        {"the same name written another way", {"notes.txt", "NOTES.TXT"},
         {{Step::OPEN, "notes.txt"}, {Step::SAVE, ".\\NOTES.TXT"}}, "notes.txt"},
        {"a missing name is not held", {},
         {{Step::OPEN, "new.txt"}, {Step::SAVE, "NEW.TXT"}}, "NEW.TXT"},
        {"a new run resolves afresh", {"notes.txt", "NOTES.TXT"},
         {{Step::OPEN, "notes.txt"}, {Step::RESET, ""}, {Step::SAVE, "NOTES.TXT"}}, "NOTES.TXT"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        for (const std::string& e : host_dir(".")) std::filesystem::remove_all(e);
        std::vector<std::string> files = c.files;
        for (const std::string& f : files) {
            size_t slash = f.find('/');
            if (slash != std::string::npos) std::filesystem::create_directories(f.substr(0, slash));
            write_whole(f, f);
        }
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.name);
            switch (step.what) {
            case Step::OPEN: {
                Out o = open_file(step.name, 0);
                if (!o.carry) close_file(o.ax);
                break;
            }
            case Step::SAVE: EXPECT_EQ(save(step.name, "new"), ""); break;
            case Step::MAKE:
                write_whole(step.name, step.name);
                files.push_back(step.name);
                break;
            case Step::RESET: pc_reset(); break;
            }
        }
        EXPECT_EQ(read_whole(c.written), "new");
        for (const std::string& f : files) {
            if (f == c.written) continue;
            EXPECT_EQ(read_whole(f), f) << "the case sibling is untouched";
        }
    }
}

TEST_F(DosTest, OpenAndCreateErrors) {
    std::filesystem::create_directory("sub");
    write_whole("file.txt", "x");
    struct Case {
        const char* what;
        bool create;
        const char* name;
        uint16_t mode;  // AL for open, CX for create
        uint16_t error;
    };
    // clang-format off
    const Case cases[] = {
        {"open: empty name", false, "", 0, 2},
        {"create: empty name", true, "", 0, 3},
        {"open: missing file", false, "missing.txt", 0, 2},
        {"open: missing file in a matched directory", false, "SUB\\MISSING.TXT", 0, 2},
        {"open: missing directory", false, "nodir\\x.txt", 0, 3},
        {"create: missing directory", true, "nodir\\x.txt", 0, 3},
        {"open: a file used as a directory", false, "file.txt\\x", 0, 3},
        {"open: access code 3", false, "file.txt", 3, 0x0C},
        {"open: access code 7", false, "file.txt", 7, 0x0C},
        {"open: a directory", false, "sub", 0, 5},
        {"open: a directory for writing", false, "SUB", 2, 5},
        {"create: over a directory", true, "sub", 0, 5},
        {"create: over a directory, with the directory bit", true, "sub", 0x10, 5},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Out o = c.create ? create(c.name, c.mode) : open_file(c.name, uint8_t(c.mode));
        EXPECT_TRUE(o.carry);
        EXPECT_EQ(o.ax, c.error);
    }
    EXPECT_EQ(host_dir("."), (std::vector<std::string>{"file.txt", "sub"}));  // nothing was made
}

TEST_F(DosTest, AFileWithoutWriteBitsRefusesCreateAndWriteAccessAlsoToRoot) {
    write_whole("ro.txt", "keep me");
    ASSERT_EQ(chmod("ro.txt", 0444), 0);
    const struct stat before = host_stat("ro.txt");
    struct Case {
        const char* what;
        bool create;
        const char* name;
        uint16_t mode;  // AL for open, CX for create
    };
    // clang-format off
    const Case cases[] = {
        {"create", true, "ro.txt", 0},
        {"create in another case", true, "RO.TXT", 0},
        {"create with the read-only attribute", true, "ro.txt", 1},
        {"open for writing", false, "ro.txt", 1},
        {"open for both", false, "Ro.Txt", 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Out o = c.create ? create(c.name, c.mode) : open_file(c.name, uint8_t(c.mode));
        EXPECT_TRUE(o.carry);
        EXPECT_EQ(o.ax, 5);
        if (!o.carry) close_file(o.ax);
        struct stat now = host_stat("ro.txt");
        EXPECT_EQ(now.st_ino, before.st_ino);
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(read_whole("ro.txt"), "keep me");
        EXPECT_EQ(host_dir("."), std::vector<std::string>{"ro.txt"});
    }
    Out o = open_file("ro.txt", 0);
    ASSERT_FALSE(o.carry) << "reading is allowed";
    EXPECT_EQ(read_file(o.ax, kBufSeg, 0, 100).ax, 7);
    close_file(o.ax);
}

// What the host lets this process do decides opening: another user's file that the process may
// not write does not open for writing.  It is not read-only, though (DOS takes that from the write
// bits alone): in one's own folder a created file takes its place.  Refused reading is error 5 and
// a missing file error 2, so that a program can tell them apart.
TEST_F(DosTest, WhatTheHostRefusesIsError5AndWhatIsMissingError2) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
    ASSERT_EQ(chmod(".", 0777), 0);
    write_whole("theirs.txt", "theirs");
    ASSERT_EQ(chmod("theirs.txt", 0644), 0);
    write_whole("secret.txt", "secret");
    ASSERT_EQ(chmod("secret.txt", 0600), 0);
    std::filesystem::create_directory("locked");
    write_whole("locked/in.txt", "in");
    ASSERT_EQ(chmod("locked", 0700), 0);
    const struct stat before = host_stat("theirs.txt");
    std::optional<std::string> failed = in_child([] {
        struct Case {
            const char* what;
            bool create;
            const char* name;
            uint8_t access;
            uint16_t error;
        };
        // clang-format off
        const Case cases[] = {
            {"open it for writing", false, "theirs.txt", 1, 5},
            {"open it for both", false, "theirs.txt", 2, 5},
            {"open a file it may not read", false, "secret.txt", 0, 5},
            {"open a file in a folder it may not enter", false, "locked\\in.txt", 0, 5},
            {"open a missing file", false, "missing.txt", 0, 2},
        };
        // clang-format on
        std::string wrong;
        for (const Case& c : cases) {
            Out o = c.create ? create(c.name) : open_file(c.name, c.access);
            if (!o.carry || o.ax != c.error)
                wrong += std::string(c.what) + ": carry " + std::to_string(o.carry) + " AX " +
                         std::to_string(o.ax) + "; ";
        }
        Out o = open_file("theirs.txt", 0);
        if (o.carry)
            wrong += "reading a file it may read was refused; ";
        else
            close_file(o.ax);
        // Another user's file that this user may not open for writing is not saved over, though
        // the folder would let a new file take its place.
        for (const char* name : {"theirs.txt", "THEIRS.TXT"}) {  // the second: the same file
            Out c = create(name);
            if (!c.carry || c.ax != 5)
                wrong += std::string("create over ") + name + " was not refused; ";
            if (!c.carry) close_file(c.ax);
        }
        return wrong;
    });
    if (!failed) GTEST_SKIP() << "could not become an unprivileged user";
    EXPECT_EQ(*failed, "");
    struct stat now = host_stat("theirs.txt");
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(now.st_uid, before.st_uid);
    EXPECT_EQ(read_whole("theirs.txt"), "theirs");
    EXPECT_EQ(host_dir("."), (std::vector<std::string>{"locked", "secret.txt", "theirs.txt"}));
}

// In a folder that other users may write, a name in another case matches only a file of the
// user's own: another user's NOTES.TXT there may have been put in place to take what the user
// saves as notes.txt.  A folder of the user's own matches any case as before.
TEST_F(DosTest, InASharedFolderAnotherCaseMatchesOnlyTheUsersOwnFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
    struct Case {
        const char* what;
        mode_t folder;
        const char* made;  // the host file the save wrote
    };
    // clang-format off
    const Case cases[] = {
        {"a folder every user may write", 01777, "notes.txt"},
        {"a folder its group may write", 0770, "notes.txt"},
        {"the user's own folder", 0755, "NOTES.TXT"},
    };
    // clang-format on
    ASSERT_EQ(chmod(".", 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        for (const std::string& e : host_dir(".")) std::filesystem::remove_all(e);
        std::filesystem::create_directory("d");
        ASSERT_EQ(chown("d", kNobody, kNobody), 0);
        ASSERT_EQ(chmod("d", c.folder), 0);
        write_whole("d/NOTES.TXT", "theirs");
        ASSERT_EQ(chmod("d/NOTES.TXT", 0666), 0);
        // In the user's own folder the file is the user's too, in the shared ones root's.
        if (c.folder == 0755) {
            ASSERT_EQ(chown("d/NOTES.TXT", kNobody, kNobody), 0);
        }
        std::optional<std::string> failed = in_child([] { return save("d/notes.txt", "mine"); });
        if (!failed) GTEST_SKIP() << "could not become an unprivileged user";
        EXPECT_EQ(*failed, "");
        EXPECT_EQ(read_whole(std::string("d/") + c.made), "mine");
        if (std::string(c.made) != "NOTES.TXT") {
            EXPECT_EQ(read_whole("d/NOTES.TXT"), "theirs");
        }
    }
}

// Each case of the name tests below starts from these files; each holds its own name.
void make_name_fixture(void) {
    for (const std::string& e : host_dir(".")) std::filesystem::remove_all(e);
    std::filesystem::create_directory("sub");
    for (const char* f : {"a.txt", "c.txt", "ro.txt", "sub/in.txt"}) write_whole(f, f);
    ASSERT_EQ(chmod("ro.txt", 0444), 0);
    ASSERT_EQ(symlink("a.txt", "link.txt"), 0);
    ASSERT_EQ(symlink("gone.txt", "dangling.txt"), 0);
}

TEST_F(DosTest, DeleteRemovesAFileAndRefusesWhatDosRefuses) {
    struct Case {
        const char* what;
        const char* name;
        uint16_t error;    // 0: deleted
        const char* gone;  // the host entry that is gone afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"a file", "a.txt", 0, "a.txt"},
        {"in another case, in a folder", "SUB\\IN.TXT", 0, "sub/in.txt"},
        {"a link: the link goes, its file stays", "link.txt", 0, "link.txt"},
        {"a missing file", "missing.txt", 2, nullptr},
        {"a link to no file", "dangling.txt", 2, nullptr},
        {"in a missing folder", "nodir\\a.txt", 3, nullptr},
        {"a file used as a folder", "a.txt\\x", 3, nullptr},
        {"a read-only file, also for root", "ro.txt", 5, nullptr},
        {"a directory", "sub", 5, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        make_name_fixture();
        std::vector<std::string> before = host_dir(".");
        Out o = delete_file(c.name);
        EXPECT_EQ(o.carry, c.error != 0);
        if (c.error) {
            EXPECT_EQ(o.ax, c.error);
        }
        if (c.gone) {
            struct stat st;
            EXPECT_NE(lstat(c.gone, &st), 0);
        } else {
            EXPECT_EQ(host_dir("."), before) << "a refused delete changes nothing";
        }
        for (const char* f : {"a.txt", "c.txt", "ro.txt", "sub/in.txt"}) {
            if (c.gone && std::string(c.gone) == f) continue;
            EXPECT_EQ(read_whole(f), f);
        }
    }
}

TEST_F(DosTest, AttributesTellReadOnlyFilesAndDirectories) {
    make_name_fixture();
    std::filesystem::create_directory("rodir");
    ASSERT_EQ(chmod("rodir", 0555), 0);
    struct Case {
        const char* name;
        bool carry;
        uint16_t value;  // CX, or AX when carry
    };
    // clang-format off
    const Case cases[] = {
        {"a.txt", false, 0x00},
        {"A.TXT", false, 0x00},
        {"ro.txt", false, 0x01},  // no write bits: read-only also for root
        {"link.txt", false, 0x00},
        {"sub", false, 0x10},
        {"SUB\\IN.TXT", false, 0x00},
        {"rodir", false, 0x11},
        {"missing.txt", true, 2},
        {"dangling.txt", true, 2},
        {"sub\\missing.txt", true, 2},
        {"nodir\\a.txt", true, 3},
        {"", true, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Out o = attributes(c.name);
        EXPECT_EQ(o.carry, c.carry);
        EXPECT_EQ(c.carry ? o.ax : o.cx, c.value);
    }
}

TEST_F(DosTest, RenameMovesAFileUnlessTheNewNameIsTaken) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        uint16_t error;     // 0: renamed
        const char* moved;  // renamed: the host file that now holds a.txt's text
    };
    // clang-format off
    const Case cases[] = {
        {"in the same folder", "a.txt", "b.txt", 0, "b.txt"},
        {"matched in another case", "A.TXT", "b.txt", 0, "b.txt"},
        {"into a folder matched in another case", "a.txt", "SUB\\b.txt", 0, "sub/b.txt"},
        {"a read-only file", "ro.txt", "b.txt", 0, nullptr},
        {"the new name is taken", "a.txt", "c.txt", 5, nullptr},
        {"taken in another case", "a.txt", "C.TXT", 5, nullptr},
        {"onto itself", "a.txt", "A.TXT", 5, nullptr},
        {"the new name is a directory", "a.txt", "sub", 5, nullptr},
        {"the new name is a link", "c.txt", "link.txt", 5, nullptr},
        {"a directory", "sub", "b.txt", 5, nullptr},
        {"a missing file", "missing.txt", "b.txt", 2, nullptr},
        {"in a missing folder", "nodir\\a.txt", "b.txt", 3, nullptr},
        {"into a missing folder", "a.txt", "nodir\\b.txt", 3, nullptr},
        {"an empty old name", "", "b.txt", 2, nullptr},
        {"an empty new name", "a.txt", "", 3, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_reset();
        make_name_fixture();
        std::vector<std::string> before = host_dir(".");
        Out o = rename_file(c.from, c.to);
        EXPECT_EQ(o.carry, c.error != 0);
        if (c.error) {
            EXPECT_EQ(o.ax, c.error);
            EXPECT_EQ(host_dir("."), before) << "a refused rename changes nothing";
            EXPECT_EQ(read_whole("a.txt"), "a.txt");
            EXPECT_EQ(read_whole("c.txt"), "c.txt");
        } else if (c.moved) {
            EXPECT_EQ(read_whole(c.moved), "a.txt");
            EXPECT_FALSE(std::filesystem::exists("a.txt"));
        }
    }
}

TEST_F(DosTest, AFolderTheProcessMayNotChangeRefusesDeleteAndRename) {
    ASSERT_EQ(chmod(".", 0777), 0);
    std::filesystem::create_directory("fixed");
    write_whole("fixed/f.txt", "f");
    ASSERT_EQ(chmod("fixed/f.txt", 0666), 0);
    ASSERT_EQ(chmod("fixed", 0555), 0);
    write_whole("h.txt", "h");
    ASSERT_EQ(chmod("h.txt", 0666), 0);
    std::optional<std::string> failed = in_child([] {
        struct Case {
            const char* what;
            Out out;
        };
        const Case cases[] = {
            {"delete", delete_file("fixed\\f.txt")},
            {"rename within it", rename_file("fixed\\f.txt", "fixed\\g.txt")},
            {"rename out of it", rename_file("fixed\\f.txt", "g.txt")},
            {"rename into it", rename_file("h.txt", "fixed\\h.txt")},
        };
        std::string wrong;
        for (const Case& c : cases)
            if (!c.out.carry || c.out.ax != 5)
                wrong += std::string(c.what) + ": AX " + std::to_string(c.out.ax) + "; ";
        return wrong;
    });
    if (!failed) GTEST_SKIP() << "could not become an unprivileged user";
    EXPECT_EQ(*failed, "");
    EXPECT_EQ(host_dir("fixed"), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(host_dir("."), (std::vector<std::string>{"fixed", "h.txt"}));
}

// A program keeps its backup by renaming the document and creating it anew.  The old name still
// stands for its host file, now of nothing: it opens nothing, and the new text goes there, not
// into a file whose name differs only in case.  The new name stands for the moved file.
TEST_F(DosTest, RenamedAndDeletedNamesKeepTheirHostFiles) {
    write_whole("notes.txt", "old text");
    write_whole("NOTES.TXT", "the other file");
    Out o = open_file("notes.txt", 0);
    ASSERT_FALSE(o.carry);
    close_file(o.ax);
    ASSERT_FALSE(rename_file("NOTES.TXT", "NOTES.BAK").carry);
    EXPECT_EQ(read_whole("NOTES.BAK"), "old text");
    Out gone = open_file("NOTES.TXT", 0);
    EXPECT_TRUE(gone.carry);
    EXPECT_EQ(gone.ax, 2);
    EXPECT_EQ(attributes("notes.txt").ax, 2);
    EXPECT_EQ(save("NOTES.TXT", "new text"), "");
    EXPECT_EQ(read_whole("notes.txt"), "new text");
    EXPECT_EQ(read_whole("NOTES.TXT"), "the other file");
    Out bak = open_file("notes.bak", 0);
    ASSERT_FALSE(bak.carry);
    EXPECT_EQ(read_file(bak.ax, kBufSeg, 0, 100).ax, 8);
    close_file(bak.ax);

    ASSERT_FALSE(delete_file("Notes.Txt").carry);
    EXPECT_FALSE(std::filesystem::exists("notes.txt"));
    EXPECT_EQ(read_whole("NOTES.TXT"), "the other file") << "the deleted name's file only";
    EXPECT_EQ(save("notes.txt", "again"), "");
    EXPECT_EQ(read_whole("notes.txt"), "again");
    EXPECT_EQ(read_whole("NOTES.TXT"), "the other file");
    EXPECT_EQ(host_dir("."), (std::vector<std::string>{"NOTES.BAK", "NOTES.TXT", "notes.txt"}));

    // A file the program itself renames onto a name it used is that name's file from then on: a
    // save over it is no save over a file that took the name's place.
    ASSERT_FALSE(delete_file("notes.txt").carry);
    ASSERT_FALSE(rename_file("NOTES.BAK", "notes.txt").carry);
    EXPECT_EQ(save("notes.txt", "moved back"), "");
    EXPECT_EQ(read_whole("notes.txt"), "moved back");
}

TEST_F(DosTest, NamesDosRefusesReachNoHostFile) {
    // Host files of these very names exist, and still no function reaches them.
    // clang-format off
    const std::vector<std::string> names = {
        "A*B.TXT", "A?B", "*.TXT", "A<B>C", "A|B", "A\"B", "A:B", "C:\\X.TXT", "TAB\tX", "BELL\x07",
        "DEL\x7F", "sub\\A*B", "sub/A?B",
    };
    // clang-format on
    std::filesystem::create_directory("sub");
    std::filesystem::create_directory("C:");
    for (std::string n : names) {
        std::replace(n.begin(), n.end(), '\\', '/');
        write_whole(n, n);
    }
    write_whole("ok.txt", "ok");
    const std::vector<std::string> before = host_dir("."), before_sub = host_dir("sub");
    struct Function {
        const char* what;
        std::function<Out(const std::string&)> call;
        bool opens;  // success would give a handle
    };
    const Function functions[] = {
        {"create", [](const std::string& n) { return create(n); }, true},
        {"open for reading", [](const std::string& n) { return open_file(n, 0); }, true},
        {"open for both", [](const std::string& n) { return open_file(n, 2); }, true},
        {"delete", [](const std::string& n) { return delete_file(n); }, false},
        {"attributes", [](const std::string& n) { return attributes(n); }, false},
        {"rename from it", [](const std::string& n) { return rename_file(n, "new.txt"); }, false},
        {"rename to it", [](const std::string& n) { return rename_file("ok.txt", n); }, false},
    };
    for (const Function& f : functions) {
        SCOPED_TRACE(f.what);
        for (const std::string& n : names) {
            SCOPED_TRACE(n);
            Out o = f.call(n);
            EXPECT_TRUE(o.carry);
            EXPECT_EQ(o.ax, 3);
            if (!o.carry && f.opens) close_file(o.ax);
        }
    }
    EXPECT_EQ(host_dir("."), before);
    EXPECT_EQ(host_dir("sub"), before_sub);
    for (std::string n : names) {
        std::replace(n.begin(), n.end(), '\\', '/');
        EXPECT_EQ(read_whole(n), n);
    }
}

// ---- recovery copies (E1h) ----------------------------------------------------------------------

Out recovery(uint8_t al, const std::string& name) {
    put_name(name);
    return int21(0xE1, al, 0, 0, kNameOff, kNameSeg, 0);
}

// Writes text as the recovery copy of name: 0, or DOS's error.
uint16_t keep_recovery(const std::string& name, const std::string& text) {
    Out o = recovery(0x00, name);
    if (o.carry) return o.ax;
    for (size_t i = 0; i < text.size(); i++) pokeb(kBufSeg, uint16_t(i), uint8_t(text[i]));
    Out w = write_file(o.ax, kBufSeg, 0, uint16_t(text.size()));
    Out c = close_file(o.ax);
    return w.carry || c.carry ? uint16_t(5) : uint16_t(0);
}

// The text of the copy that E1h 01h opens for name; nullopt with no copy offered.
std::optional<std::string> offered(const std::string& name) {
    Out o = recovery(0x01, name);
    if (o.carry) {
        EXPECT_EQ(o.ax, 2);
        return std::nullopt;
    }
    Out r = read_file(o.ax, kBufSeg, 0, 4096);
    close_file(o.ax);
    std::string text;
    for (uint16_t i = 0; i < r.ax; i++) text += char(peekb(kBufSeg, i));
    return text;
}

// Setting environment variables for one test, put back as they were at its end.
class Settings {
public:
    void set(const char* name, const std::string& value) {
        const char* was = std::getenv(name);
        kept_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
        setenv(name, value.c_str(), 1);
    }
    ~Settings() {
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
            if (it->second)
                setenv(it->first, it->second->c_str(), 1);
            else
                unsetenv(it->first);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> kept_;
};

// The copies of a run: in the user's state folder, made private (0700) if missing, each file
// 0600; a run's second copy replaces its first; its own copy is never offered back to it; a
// later run (the names forgotten, as a new run starts) is offered the newest copy newer than the
// file, may take it as its own, and removes it.  A copy older than the file, or of a file of the
// same name in another folder, is not offered.
TEST_F(DosTest, RecoveryCopiesArePrivateTheRunsOwnAndOfferedWhenNewerThanTheFile) {
    namespace fs = std::filesystem;
    Settings env;
    const fs::path state = fs::current_path() / "state";
    env.set("XDG_STATE_HOME", state.string());
    auto copies = [&] {
        std::vector<std::string> names;
        if (fs::is_directory(state / "avio")) names = host_dir((state / "avio").string());
        std::sort(names.begin(), names.end());
        return names;
    };
    write_whole("DOC.TXT", "file");
    struct timespec past[2] = {{time(nullptr) - 100, 0}, {time(nullptr) - 100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "DOC.TXT", past, 0), 0);

    ASSERT_EQ(keep_recovery("doc.txt", "first"), 0);
    ASSERT_EQ(keep_recovery("DOC.TXT", "second"), 0);
    std::vector<std::string> names = copies();
    ASSERT_EQ(names.size(), 1u) << "one copy a run";
    EXPECT_EQ(names[0].substr(0, 4), "rec-");
    EXPECT_EQ(names[0].substr(names[0].size() - 8), ".DOC.TXT");
    struct stat st;
    ASSERT_EQ(::stat((state / "avio").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((state / "avio" / names[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_whole(state / "avio" / names[0]), "second");
    EXPECT_EQ(offered("DOC.TXT"), std::nullopt) << "a run's own copy is not offered to it";
    EXPECT_EQ(read_whole("DOC.TXT"), "file");

    dos_reset();  // a later run
    EXPECT_EQ(offered("DOC.TXT"), "second");
    EXPECT_FALSE(recovery(0x03, "DOC.TXT").carry) << "taken as this run's own";
    EXPECT_EQ(offered("DOC.TXT"), std::nullopt);
    ASSERT_EQ(keep_recovery("DOC.TXT", "third"), 0);
    EXPECT_EQ(copies(), names) << "the copy taken is replaced, not another made";
    EXPECT_FALSE(recovery(0x02, "DOC.TXT").carry);
    EXPECT_TRUE(copies().empty());
    EXPECT_TRUE(recovery(0x03, "DOC.TXT").carry) << "nothing opened to take";

    // Older than the file; the same name in another folder.
    ASSERT_EQ(keep_recovery("DOC.TXT", "old"), 0);
    dos_reset();
    ASSERT_EQ(::mkdir("other", 0755), 0);
    write_whole("other/DOC.TXT", "file");
    ASSERT_EQ(::utimensat(AT_FDCWD, "other/DOC.TXT", past, 0), 0);
    EXPECT_EQ(offered("other/DOC.TXT"), std::nullopt);
    struct timespec future[2] = {{time(nullptr) + 100, 0}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "DOC.TXT", future, 0), 0);
    EXPECT_EQ(offered("DOC.TXT"), std::nullopt);
    EXPECT_EQ(copies().size(), 1u) << "a copy not offered stays";
    // A file that is not there has nothing newer than the copy.
    ASSERT_EQ(::unlink("DOC.TXT"), 0);
    EXPECT_EQ(offered("DOC.TXT"), "old");
}

// A run of the machine after a reset, however soon it starts, has copies of its own: it writes
// over no copy of the run before, and is offered that one.  A copy written through a handle while
// the run removes its copy (02h) or takes an earlier run's (03h) is, at the close, the run's one
// copy: in place of the copy taken, never offered back to the run, and removed by 02h.
TEST_F(DosTest, ARunKeepsOneCopyOfItsOwnWhateverComesBetweenAHandleAndItsClose) {
    namespace fs = std::filesystem;
    Settings env;
    const fs::path state = fs::current_path() / "state";
    env.set("XDG_STATE_HOME", state.string());
    auto texts = [&] {
        std::vector<std::string> t;
        if (fs::is_directory(state / "avio"))
            for (const std::string& n : host_dir((state / "avio").string()))
                t.push_back(read_whole(state / "avio" / n));
        std::sort(t.begin(), t.end());
        return t;
    };
    using Texts = std::vector<std::string>;
    struct Case {
        const char* what;
        bool own_first;   // the run has a copy of its own when it asks for the handle
        uint8_t between;  // called while the handle is open: 02h, or 03h after 01h
        bool second;      // then a second handle, closed after the first
        Texts left;       // the copies' texts after the closes
    };
    const Case cases[] = {
        {"removed, none before", false, 0x02, false, {"earlier", "newer"}},
        {"removed, the run's own before", true, 0x02, false, {"earlier", "newer"}},
        {"removed, a second handle after", true, 0x02, true, {"earlier", "second"}},
        {"taken, none before", false, 0x03, false, {"newer"}},
        {"taken, the run's own before", true, 0x03, false, {"newer"}},
        {"taken, a second handle after", true, 0x03, true, {"second"}},
    };
    auto write_copy = [](const std::string& text) {
        Out h = recovery(0x00, "DOC.TXT");
        EXPECT_FALSE(h.carry);
        for (size_t i = 0; i < text.size(); i++) pokeb(kBufSeg, uint16_t(i), uint8_t(text[i]));
        EXPECT_FALSE(write_file(h.ax, kBufSeg, 0, uint16_t(text.size())).carry);
        return h.ax;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(state);
        pc_reset();
        ASSERT_EQ(keep_recovery("DOC.TXT", "earlier"), 0);
        pc_reset();  // the next run, in the same second
        if (c.own_first) {
            ASSERT_EQ(keep_recovery("DOC.TXT", "own"), 0);
        }
        const Texts before = c.own_first ? Texts{"earlier", "own"} : Texts{"earlier"};
        EXPECT_EQ(texts(), before);
        EXPECT_EQ(offered("DOC.TXT"), "earlier");
        uint16_t first = write_copy("newer");
        EXPECT_FALSE(recovery(c.between, "DOC.TXT").carry);
        uint16_t second = c.second ? write_copy("second") : 0;
        EXPECT_FALSE(close_file(first).carry) << "the text is kept";
        if (c.second) {
            EXPECT_FALSE(close_file(second).carry);
        }
        EXPECT_EQ(texts(), c.left);
        EXPECT_EQ(offered("DOC.TXT"),
                  c.between == 0x02 ? std::optional<std::string>("earlier") : std::nullopt);
        EXPECT_FALSE(recovery(0x02, "DOC.TXT").carry);
        const Texts after = c.between == 0x02 ? Texts{"earlier"} : Texts{};
        EXPECT_EQ(texts(), after) << "none of the run's";
    }
}

// No copy goes where another user could read it or steer it: a state folder open to others, or
// one in the temporary folder that someone else made (or a link put there for its name), is not
// taken, and without any the copy is refused (error 5) rather than written elsewhere.
TEST_F(DosTest, ARecoveryCopyGoesOnlyToAFolderOfTheUsersOwn) {
    namespace fs = std::filesystem;
    Settings env;
    const fs::path here = fs::current_path();
    env.set("XDG_STATE_HOME", (here / "state").string());
    env.set("TMPDIR", (here / "tmp").string());
    ASSERT_EQ(::mkdir("state", 0755), 0);
    ASSERT_EQ(::mkdir("state/avio", 0755), 0);  // open to others
    ASSERT_EQ(::mkdir("tmp", 01777), 0);
    ASSERT_EQ(::chmod("tmp", 01777), 0);
    const std::string in_tmp = "tmp/avio-" + std::to_string(geteuid());
    ASSERT_EQ(::mkdir("elsewhere", 0700), 0);
    ASSERT_EQ(::symlink((here / "elsewhere").c_str(), in_tmp.c_str()), 0);
    write_whole("DOC.TXT", "file");
    EXPECT_EQ(keep_recovery("DOC.TXT", "text"), 5);
    EXPECT_TRUE(host_dir("state/avio").empty());
    EXPECT_TRUE(host_dir("elsewhere").empty()) << "not through a link";
    // The user's own private folder in the temporary folder is taken.
    ASSERT_EQ(::unlink(in_tmp.c_str()), 0);
    EXPECT_EQ(keep_recovery("DOC.TXT", "text"), 0);
    EXPECT_EQ(host_dir(in_tmp).size(), 1u);
}

TEST_F(DosTest, HandleErrors) {
    write_whole("file.txt", "0123456789");
    struct Case {
        const char* what;
        uint8_t ah;
        int32_t handle;  // -1: a handle opened with the access code below
        uint8_t access;
        uint16_t cx;
        uint16_t error;
    };
    // clang-format off
    const Case cases[] = {
        {"close: never opened", 0x3E, 5, 0, 0, 6},
        {"read: never opened", 0x3F, 5, 0, 1, 6},
        {"write: never opened", 0x40, 5, 0, 1, 6},
        {"close: past the table", 0x3E, 20, 0, 0, 6},
        {"read: FFFFh", 0x3F, 0xFFFF, 0, 1, 6},
        {"write: past the table", 0x40, 20, 0, 1, 6},
        {"write: read-only handle", 0x40, -1, 0, 1, 5},
        {"truncate: read-only handle", 0x40, -1, 0, 0, 5},
        {"read: write-only handle", 0x3F, -1, 1, 1, 5},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t h = uint16_t(c.handle);
        if (c.handle < 0) {
            Out o = open_file("file.txt", c.access);
            ASSERT_FALSE(o.carry);
            h = o.ax;
        }
        Out o = int21(c.ah, 0, h, c.cx, 0, kBufSeg, 0);
        EXPECT_TRUE(o.carry);
        EXPECT_EQ(o.ax, c.error);
        if (c.handle < 0) close_file(h);
    }
    EXPECT_EQ(read_whole("file.txt"), "0123456789");

    Out h = open_file("file.txt", 0);
    ASSERT_FALSE(h.carry);
    EXPECT_FALSE(close_file(h.ax).carry);
    Out again = close_file(h.ax);
    EXPECT_TRUE(again.carry);
    EXPECT_EQ(again.ax, 6);
}

TEST_F(DosTest, TransfersWrapWithinTheSegment) {
    // 16 bytes from 3000:FFF8 are 3000:FFF8..FFFF then 3000:0000..0007, never 4000:0000.
    const uint16_t seg = 0x3000;
    for (int k = 0; k < 8; k++) {
        pokeb(seg, uint16_t(0xFFF8 + k), uint8_t('a' + k));
        pokeb(seg, uint16_t(k), uint8_t('A' + k));
        pokeb(uint16_t(seg + 0x1000), uint16_t(k), '#');
    }
    Out h = create("wrap.bin");
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(write_file(h.ax, seg, 0xFFF8, 16).ax, 16);
    close_file(h.ax);
    EXPECT_EQ(read_whole("wrap.bin"), "abcdefghABCDEFGH");

    const uint16_t dst = 0x5000;
    h = open_file("wrap.bin", 0);
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(read_file(h.ax, dst, 0xFFFC, 16).ax, 16);
    close_file(h.ax);
    std::string got;
    for (int k = 0; k < 4; k++) got += char(peekb(dst, uint16_t(0xFFFC + k)));
    for (int k = 0; k < 12; k++) got += char(peekb(dst, uint16_t(k)));
    EXPECT_EQ(got, "abcdefghABCDEFGH");
    EXPECT_EQ(peekb(dst + 0x1000, 0), 0);  // the linear continuation is untouched
}

TEST_F(DosTest, ReadIntoRomAndDisplayMemoryGoesThroughTheirPaths) {
    write_whole("data.bin", std::string(16, '\x5A'));
    uint8_t rom[16];
    for (int k = 0; k < 16; k++) rom[k] = peekb(PC_VIDEO_ROM_SEG, uint16_t(PC_FONT8X16_OFF + k));
    Out h = open_file("data.bin", 0);
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(read_file(h.ax, PC_VIDEO_ROM_SEG, PC_FONT8X16_OFF, 16).ax, 16);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(peekb(PC_VIDEO_ROM_SEG, uint16_t(PC_FONT8X16_OFF + k)), rom[k]) << k;
    close_file(h.ax);

    h = open_file("data.bin", 0);
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(read_file(h.ax, PC_VGA_SEG, 0, 16).ax, 16);
    close_file(h.ax);
    for (int plane = 0; plane < 4; plane++)
        if (vga_map_mask() & (1 << plane)) {
            EXPECT_EQ(vga_plane_byte(plane, 0), 0x5A) << plane;
        }
}

TEST_F(DosTest, NameWrapsWithinTheSegment) {
    put_name("wrap.txt", 0xFFFC);  // "wrap" at FFFCh..FFFFh, ".txt" from 0000h
    EXPECT_EQ(peekb(kNameSeg, 0), '.');
    Out h = int21(0x3C, 0, 0, 0, 0xFFFC, kNameSeg, 0);
    ASSERT_FALSE(h.carry) << "error " << h.ax;
    close_file(h.ax);
    EXPECT_EQ(host_dir("."), std::vector<std::string>{"wrap.txt"});
}

TEST_F(DosTest, WriteOfZeroBytesTruncatesAtThePosition) {
    write_whole("cut.txt", "0123456789");
    Out h = open_file("cut.txt", 2);
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(read_file(h.ax, kBufSeg, 0, 4).ax, 4);
    Out w = write_file(h.ax, kBufSeg, 0, 0);
    EXPECT_FALSE(w.carry);
    EXPECT_EQ(w.ax, 0);
    close_file(h.ax);
    EXPECT_EQ(read_whole("cut.txt"), "0123");
}

TEST_F(DosTest, FullDiskWritesFewerBytesWithoutError) {
    struct stat st;
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    Out h = open_file("/dev/full", 1);
    ASSERT_FALSE(h.carry);
    Out w = write_file(h.ax, kBufSeg, 0, 10);
    EXPECT_FALSE(w.carry);
    EXPECT_EQ(w.ax, 0);
    close_file(h.ax);
}

// ---- pipes and devices --------------------------------------------------------------------------

// A call that waits for ever ends the test process instead of holding the run.
struct HangGuard {
    explicit HangGuard(unsigned seconds) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
};

// A socket file at path, bound and closed again: the file stays.
bool make_socket(const char* path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// 4400h tells a device (bit 7) from a file: every host file that is not a regular one is a device.
// A socket opens for reading only, and a read of it fails.
TEST_F(DosTest, DeviceInformationTellsDevicesAndPipesFromFiles) {
    HangGuard guard(30);
    write_whole("f.txt", "x");
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    ASSERT_TRUE(make_socket("sock"));
    struct Case {
        const char* name;
        bool device;
    };
    // clang-format off
    const Case cases[] = {{"f.txt", false}, {"F.TXT", false}, {"pipe", true}, {"sock", true},
                          {"/dev/null", true}, {"/dev/zero", true}};
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Out h = open_file(c.name, 0);
        ASSERT_FALSE(h.carry) << h.ax;
        Out info = device_info(h.ax);
        EXPECT_FALSE(info.carry);
        EXPECT_EQ(info.dx, c.device ? 0x0080 : 0x0002);
        EXPECT_EQ(info.ax, info.dx);
        close_file(h.ax);
    }
    Out sock = open_file("sock", 0);
    ASSERT_FALSE(sock.carry);
    Out got = read_file(sock.ax, kBufSeg, 0, 10);
    EXPECT_TRUE(got.carry);
    EXPECT_EQ(got.ax, 5);
    close_file(sock.ax);
    for (uint8_t access : {1, 2}) {
        Out w = open_file("sock", access);
        EXPECT_TRUE(w.carry);
        EXPECT_EQ(w.ax, 5);
    }
    Out created = create("new.txt");
    ASSERT_FALSE(created.carry);
    EXPECT_EQ(device_info(created.ax).dx, 0x0002) << "a created file, before it is in place";
    close_file(created.ax);
    for (uint16_t std_handle : {0, 1, 2}) EXPECT_EQ(device_info(std_handle).dx, 0x0080);
    Out closed = device_info(created.ax);
    EXPECT_TRUE(closed.carry);
    EXPECT_EQ(closed.ax, 6);
}

// No open waits for the other end of a FIFO: one that nobody writes opens for reading at once
// and reads as ended; one that nobody reads is refused for writing and for creating over it.
// When something reads it, a create writes into it, and the FIFO stays a FIFO.
TEST_F(DosTest, AFifoNeverHoldsAnOpen) {
    HangGuard guard(30);
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    Out r = open_file("pipe", 0);
    ASSERT_FALSE(r.carry) << r.ax;
    Out got = read_file(r.ax, kBufSeg, 0, 100);
    EXPECT_FALSE(got.carry);
    EXPECT_EQ(got.ax, 0) << "nobody writes: the end";
    close_file(r.ax);
    for (uint8_t access : {1, 2}) {
        SCOPED_TRACE(access);
        Out w = open_file("pipe", access);
        EXPECT_TRUE(w.carry);
        EXPECT_EQ(w.ax, 5);
        if (!w.carry) close_file(w.ax);  // else it would be the reader below
    }
    Out c = create("pipe");
    EXPECT_TRUE(c.carry);
    EXPECT_EQ(c.ax, 5);

    int reader = open("pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    c = create("PIPE");
    ASSERT_FALSE(c.carry) << c.ax;
    for (int k = 0; k < 5; k++) pokeb(kBufSeg, uint16_t(k), uint8_t("hello"[k]));
    Out w = write_file(c.ax, kBufSeg, 0, 5);
    EXPECT_FALSE(w.carry);
    EXPECT_EQ(w.ax, 5);
    EXPECT_FALSE(close_file(c.ax).carry);
    char buf[16] = {};
    EXPECT_EQ(read(reader, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    close(reader);
    struct stat st;
    ASSERT_EQ(lstat("pipe", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pipe"}) << "no new file beside it";
}

TEST_F(DosTest, StandardOutputAndErrorTakeWrites) {
    const char text[] = "hello";
    for (int k = 0; k < 5; k++) pokeb(kBufSeg, uint16_t(k), uint8_t(text[k]));
    testing::internal::CaptureStdout();
    Out o = write_file(1, kBufSeg, 0, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello");
    EXPECT_FALSE(o.carry);
    EXPECT_EQ(o.ax, 5);
    testing::internal::CaptureStderr();
    o = write_file(2, kBufSeg, 1, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ell");
    EXPECT_FALSE(o.carry);
    EXPECT_EQ(o.ax, 3);
}

TEST_F(DosTest, AtMostTwentyHandles) {
    write_whole("f.txt", "x");
    for (uint16_t want = 5; want < 20; want++) {
        Out h = open_file("f.txt", 0);
        ASSERT_FALSE(h.carry);
        EXPECT_EQ(h.ax, want);  // the lowest free handle
    }
    struct Case {
        const char* what;
        bool create;
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        {"open", false, "f.txt"},
        {"open of a missing file", false, "missing.txt"},
        {"create", true, "new.txt"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Out o = c.create ? create(c.name) : open_file(c.name, 0);
        EXPECT_TRUE(o.carry);
        EXPECT_EQ(o.ax, 4);
    }
    EXPECT_EQ(host_dir("."), std::vector<std::string>{"f.txt"});
    EXPECT_FALSE(close_file(7).carry);
    Out h = open_file("f.txt", 0);
    EXPECT_FALSE(h.carry);
    EXPECT_EQ(h.ax, 7);
}

TEST_F(DosTest, ResetClosesEveryHandle) {
    write_whole("f.txt", "x");
    Out h = open_file("f.txt", 0);
    ASSERT_EQ(h.ax, 5);
    pc_reset();
    Out r = read_file(5, kBufSeg, 0, 1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 6);
    EXPECT_EQ(open_file("f.txt", 0).ax, 5);
}

TEST(DosDeathTest, UnknownFunctionStopsTheEmulator) {
    pc_reset();
    EXPECT_DEATH(int21(0x30, 0, 0, 0, 0, 0, 0), "function 30h");
    EXPECT_DEATH(int21(0x43, 0x01, 0, 0, kNameOff, kNameSeg, 0), "function 43h");
}

}  // namespace
