// ZOLT's load_jis and save_jis on a 65,535-byte document of mixed ASCII, kana and kanji, and, for
// comparison, glibc's iconv decoding the same bytes from ISO-2022-JP to UTF-8.
//
// The loads read a file in a temporary directory through the emulated DOS.  The saves are
// timed twice: to /dev/null, which DOS writes in place (encoding and the writes alone), and to
// a file, which DOS writes beside the old one, syncs and renames at the close.
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "ZOLT.h"
#include "machine.h"

namespace {

enum : size_t { FILE_BYTES = 65535 };

// A document of lines of 104 to 120 cells, built of runs: a word of ASCII letters and a space, or
// a run of kana and kanji, until the file holds 65,535 bytes (the last lines are letters to make up
// the length).  `switching`: every run of kana or of kanji has its own ESC $ @ ... ESC ( J, a
// mode switch every four characters or so.  Otherwise kana and kanji share their runs, as in
// Japanese prose with a few words of ASCII in it.
std::string mixed_document(bool switching) {
    std::mt19937 rng(7);
    auto pick = [&](unsigned n) { return unsigned(rng() % n); };
    auto wide = [&](bool kana) {
        uint16_t jis = kana ? kana2jis[pick(AVIO_KANA_COUNT)] : joyo2jis[pick(AVIO_JOYO_COUNT)];
        return std::string{char(jis >> 8), char(jis & 0xFF)};
    };
    std::string file;
    while (file.size() < FILE_BYTES) {
        std::string line;
        bool two = false;
        unsigned cells = 0, want = 104 + pick(17);
        while (cells + 2 <= want) {
            unsigned kind = switching ? pick(3) : pick(4);
            unsigned n = switching ? 1 + pick(8) : 2 + pick(15);
            if (kind == 0) {
                if (two) line += "\x1B(J";
                two = false;
                for (unsigned k = 0; k < n && cells < want; k++, cells++) line += char('a' + pick(26));
                if (cells < want) line += ' ', cells++;
                continue;
            }
            if (switching && two) line += "\x1B(J", two = false;
            if (!two) line += "\x1B$@";
            two = true;
            for (unsigned k = 0; k < n && cells + 2 <= want; k++, cells += 2)
                line += wide(switching ? kind == 1 : pick(5) < 3);
        }
        if (two) line += "\x1B(J";
        line += "\r\n";
        if (file.size() + line.size() > FILE_BYTES) break;
        file += line;
    }
    while (file.size() < FILE_BYTES) {
        size_t chunk = std::min(FILE_BYTES - file.size(), size_t(100));
        file += chunk >= 3 ? std::string(chunk - 2, 'z') + "\r\n" : std::string(chunk, 'z');
    }
    return file;
}

struct Editor {
    std::filesystem::path dir;
    std::string file[2];  // the prose document and the switching one
    Editor() {
        pc_set_vga(true);
        pc_reset();
        avio_init();
        dosalloc(0x3000, &allocated_DOS_segment);
        TMSB = MK_FP(allocated_DOS_segment, 0x0010);
        TLSB = MK_FP(uint16_t(allocated_DOS_segment + 0x1000), 0x0010);
        FBUF = MK_FP(uint16_t(allocated_DOS_segment + 0x2000), 0x0010);
        TopSCR = 0;
        char tmpl[] = "/tmp/zolt_jisbench_XXXXXX";
        dir = mkdtemp(tmpl);
        for (int k = 0; k < 2; k++) {
            file[k] = mixed_document(k == 1);
            std::ofstream(path(k), std::ios::binary) << file[k];
        }
    }
    ~Editor() { std::filesystem::remove_all(dir); }
    std::string path(int k) const { return (dir / (k ? "SWITCH.JIS" : "PROSE.JIS")).string(); }
    static void name(const std::string& p) { std::strcpy(fname, p.c_str()); }
    // Document k loaded and on screen from line 0, as the editor would hold it.
    void load_and_show(int k) const {
        name(path(k));
        load_jis();
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int c = 0; c < LINE_CELLS; c++) {
                uint32_t i = uint32_t(r) * LINE_CELLS + uint32_t(c);
                set_grid_cell(c, r, uint16_t(TMSB[uint16_t(i)] << 8 | TLSB[uint16_t(i)]));
            }
    }
};

Editor& editor() {
    static Editor e;
    return e;
}

// Argument 0: the prose document; 1: the switching one.
void BM_load_jis(benchmark::State& state) {
    Editor& e = editor();
    int k = int(state.range(0));
    e.name(e.path(k));
    loss = 0;
    for (auto _ : state) benchmark::DoNotOptimize(load_jis());
    state.counters["lines"] = maxline;
    if (loss) state.SkipWithError("the document did not load whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.file[k].size()));
}
BENCHMARK(BM_load_jis)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_save_jis_to_dev_null(benchmark::State& state) {
    Editor& e = editor();
    int k = int(state.range(0));
    e.load_and_show(k);
    e.name("/dev/null");
    for (auto _ : state) benchmark::DoNotOptimize(save_jis());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.file[k].size()));
}
BENCHMARK(BM_save_jis_to_dev_null)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_save_jis_to_file(benchmark::State& state) {
    Editor& e = editor();
    int k = int(state.range(0));
    e.load_and_show(k);
    e.name((e.dir / "OUT.JIS").string());
    for (auto _ : state) benchmark::DoNotOptimize(save_jis());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.file[k].size()));
}
BENCHMARK(BM_save_jis_to_file)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// iconv(3), which `iconv -f ISO-2022-JP -t UTF-8` runs, decoding the document in memory.
void BM_iconv_decode(benchmark::State& state) {
    Editor& e = editor();
    std::string& in_text = e.file[state.range(0)];
    iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
    std::string out(in_text.size() * 3, '\0');
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = in_text.data();
        size_t in_left = in_text.size();
        char* o = out.data();
        size_t out_left = out.size();
        size_t r = iconv(cd, &in, &in_left, &o, &out_left);
        if (r == size_t(-1) || in_left) state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in_text.size()));
}
BENCHMARK(BM_iconv_decode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same with the file read from disk and the result written to one, as the command does.
void BM_iconv_file_to_file(benchmark::State& state) {
    Editor& e = editor();
    int k = int(state.range(0));
    iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
    std::string in_path = e.path(k), out_path = (e.dir / "OUT.UTF8").string();
    std::string buf(e.file[k].size(), '\0'), out(e.file[k].size() * 3, '\0');
    for (auto _ : state) {
        FILE* f = fopen(in_path.c_str(), "rb");
        size_t n = fread(buf.data(), 1, buf.size(), f);
        fclose(f);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = buf.data();
        size_t in_left = n;
        char* o = out.data();
        size_t out_left = out.size();
        iconv(cd, &in, &in_left, &o, &out_left);
        FILE* g = fopen(out_path.c_str(), "wb");
        fwrite(out.data(), 1, size_t(o - out.data()), g);
        fclose(g);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.file[k].size()));
}
BENCHMARK(BM_iconv_file_to_file)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
