// ZOLT's load_jis and save_jis on a 65,535-byte document of mixed ASCII, kana and kanji, and, for
// comparison, glibc's iconv decoding the same bytes from ISO-2022-JP to UTF-8.
//
// The loads read a file in a temporary directory through the emulated DOS.  BM_load_against_iconv
// times a load and iconv's decoding of the same bytes in turn and reports both medians and their
// ratio.  The saves are timed twice: to /dev/null, which DOS writes in place (encoding and the
// writes alone), and to a file, which DOS writes beside the old one, syncs and renames at the
// close.
//
//   jisfile_bench [benchmark flags]
//   jisfile_bench --document=PATH    writes the prose document to PATH, for anchors run elsewhere
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ZOLT.h"
#define TEST_HELPERS_WITHOUT_GTEST
#include "editor_fixture.h"
#include "jis_text.h"
#include "temp_folder.h"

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
        return jis_bytes(kana ? kana2jis[pick(AVIO_KANA_COUNT)] : joyo2jis[pick(AVIO_JOYO_COUNT)]);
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
                for (unsigned k = 0; k < n && cells < want; k++, cells++)
                    line += char('a' + pick(26));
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
    TempFolder folder{"zolt_jisbench_"};
    std::filesystem::path dir = folder.path();
    std::string file[2];  // the prose document and the switching one
    Editor() {
        if (!editor_boot() || !folder.made()) std::abort();
        for (int k = 0; k < 2; k++) {
            file[k] = mixed_document(k == 1);
            write_whole(path(k), file[k]);
        }
    }
    std::string path(int k) const { return (dir / (k ? "SWITCH.JIS" : "PROSE.JIS")).string(); }
    static void name(const std::string& p) { std::strcpy(fname, p.c_str()); }
    // Document k loaded and on screen from line 0, as the editor would hold it.
    void load_and_show(int k) const {
        name(path(k));
        load_jis();
        editor_show(0);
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

// Document k saved to target over and over, from the grid as the editor holds it.
void save_jis_to(benchmark::State& state, const std::string& target) {
    Editor& e = editor();
    int k = int(state.range(0));
    e.load_and_show(k);
    e.name(target);
    for (auto _ : state) benchmark::DoNotOptimize(save_jis());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.file[k].size()));
}

void BM_save_jis_to_dev_null(benchmark::State& state) { save_jis_to(state, "/dev/null"); }
BENCHMARK(BM_save_jis_to_dev_null)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_save_jis_to_file(benchmark::State& state) {
    save_jis_to(state, (editor().dir / "OUT.JIS").string());
}
BENCHMARK(BM_save_jis_to_file)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// iconv(3), which `iconv -f ISO-2022-JP -t UTF-8` runs, decoding a text in memory.
struct IconvDecoder {
    iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
    std::string out;  // the UTF-8 text, in its first out_length bytes
    size_t out_length = 0;
    ~IconvDecoder() { iconv_close(cd); }
    // False when iconv fails or stops short.
    bool decode(char* text, size_t length) {
        out.resize(length * 3);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t in_left = length;
        char* o = out.data();
        size_t out_left = out.size();
        size_t r = iconv(cd, &text, &in_left, &o, &out_left);
        benchmark::DoNotOptimize(o);
        out_length = size_t(o - out.data());
        return r != size_t(-1) && in_left == 0;
    }
    bool decode(std::string& text) { return decode(text.data(), text.size()); }
};

void BM_iconv_decode(benchmark::State& state) {
    Editor& e = editor();
    std::string& in_text = e.file[state.range(0)];
    IconvDecoder iconv_decoder;
    for (auto _ : state)
        if (!iconv_decoder.decode(in_text)) state.SkipWithError("iconv failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in_text.size()));
}
BENCHMARK(BM_iconv_decode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A load and iconv's decoding of the same bytes, one after the other in every iteration, so that
// whatever the machine does falls on both alike.  Counters: the medians in microseconds and
// their ratio.
void BM_load_against_iconv(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    Editor& e = editor();
    int k = int(state.range(0));
    e.name(e.path(k));
    loss = 0;
    IconvDecoder iconv_decoder;
    std::vector<double> ours, anchor;
    for (auto _ : state) {
        auto t0 = clock::now();
        benchmark::DoNotOptimize(load_jis());
        auto t1 = clock::now();
        if (!iconv_decoder.decode(e.file[k])) state.SkipWithError("iconv failed");
        auto t2 = clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        anchor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    if (loss) state.SkipWithError("the document did not load whole");
    state.counters["load_us"] = median(ours);
    state.counters["iconv_us"] = median(anchor);
    state.counters["ratio"] = median(ours) / median(anchor);
}
BENCHMARK(BM_load_against_iconv)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same with the file read from disk and the result written to one, as the command does.
void BM_iconv_file_to_file(benchmark::State& state) {
    Editor& e = editor();
    int k = int(state.range(0));
    IconvDecoder iconv_decoder;
    std::string in_path = e.path(k), out_path = (e.dir / "OUT.UTF8").string();
    std::string buf(e.file[k].size(), '\0');
    for (auto _ : state) {
        FILE* f = fopen(in_path.c_str(), "rb");
        size_t n = fread(buf.data(), 1, buf.size(), f);
        fclose(f);
        iconv_decoder.decode(buf.data(), n);
        FILE* g = fopen(out_path.c_str(), "wb");
        fwrite(iconv_decoder.out.data(), 1, iconv_decoder.out_length, g);
        fclose(g);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.file[k].size()));
}
BENCHMARK(BM_iconv_file_to_file)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- a UTF-8 document --------------------------------------------------------------------------
//
// The prose document in UTF-8 with LF lines, cut at a line end to at most 65,535 bytes, loaded and
// saved by ZOLT against iconv(3) converting the same text in memory, one after the other in every
// iteration.  The anchors convert between UTF-8 and the JIS format, as ZOLT's own conversions do
// (UTF-8 to JIS X 0208 codes and back); iconv's plain UTF-8 decoding to UCS-4 and back, which
// involves no table of the set, is timed beside them for the record.

struct Utf8Document {
    std::string utf8;  // the file
    std::string ucs4;  // the same text, 4 bytes a character, as iconv gives it
    std::string jis;   // and in the JIS format (ISO-2022-JP)
    std::string path;
    explicit Utf8Document(Editor& e) {
        iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
        std::string in = e.file[0], out(in.size() * 3, '\0');
        char *ip = in.data(), *op = out.data();
        size_t il = in.size(), ol = out.size();
        iconv(cd, &ip, &il, &op, &ol);
        iconv_close(cd);
        out.resize(out.size() - ol);
        std::string lf;
        for (size_t i = 0; i < out.size(); i++)
            if (out[i] != '\r') lf += out[i];
        lf.resize(lf.rfind('\n', 65534) + 1);
        utf8 = lf;
        ucs4 = convert(utf8, "UCS-4LE", "UTF-8");
        jis = convert(utf8, "ISO-2022-JP", "UTF-8");
        path = (e.dir / "PROSE8.TXT").string();
        write_whole(path, utf8);
    }
    // text in `to` from `from`, whole; "" when iconv fails.
    static std::string convert(std::string text, const char* to, const char* from) {
        iconv_t cd = iconv_open(to, from);
        std::string out(text.size() * 4 + 16, '\0');
        char *ip = text.data(), *op = out.data();
        size_t il = text.size(), ol = out.size();
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        benchmark::DoNotOptimize(op);
        iconv_close(cd);
        if (r == size_t(-1) || il) return "";
        out.resize(out.size() - ol);
        return out;
    }
};

Utf8Document& utf8_document() {
    static Utf8Document d(editor());
    return d;
}

// Counters: the medians of ours, of the anchor and of the plain anchor in microseconds, and the
// ratio of ours to the anchor.
template <class Ours, class Anchor, class Plain>
void against(benchmark::State& state, Ours ours_step, Anchor anchor_step, Plain plain_step) {
    using clock = std::chrono::steady_clock;
    std::vector<double> ours, anchor, plain;
    for (auto _ : state) {
        auto t0 = clock::now();
        ours_step();
        auto t1 = clock::now();
        anchor_step();
        auto t2 = clock::now();
        plain_step();
        auto t3 = clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        anchor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        plain.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
    state.counters["ours_us"] = median(ours);
    state.counters["iconv_us"] = median(anchor);
    state.counters["ucs4_us"] = median(plain);
    state.counters["ratio"] = median(ours) / median(anchor);
}

void BM_utf8_load_against_iconv(benchmark::State& state) {
    Utf8Document& d = utf8_document();
    editor().name(d.path);
    loss = 0;
    against(
        state, [] { benchmark::DoNotOptimize(load_jis()); },
        [&d] {
            if (Utf8Document::convert(d.utf8, "ISO-2022-JP", "UTF-8").empty()) std::abort();
        },
        [&d] {
            if (Utf8Document::convert(d.utf8, "UCS-4LE", "UTF-8").empty()) std::abort();
        });
    if (loss || doc_encoding != ENCODING_UTF8) state.SkipWithError("not loaded whole as UTF-8");
    state.counters["bytes"] = double(d.utf8.size());
}
BENCHMARK(BM_utf8_load_against_iconv)->Unit(benchmark::kMicrosecond);

void BM_utf8_save_against_iconv(benchmark::State& state) {
    Utf8Document& d = utf8_document();
    Editor::name(d.path);
    load_jis();
    editor_show(0);
    if (doc_encoding != ENCODING_UTF8) state.SkipWithError("not loaded as UTF-8");
    Editor::name("/dev/null");
    against(
        state, [] { benchmark::DoNotOptimize(save_jis()); },
        [&d] {
            if (Utf8Document::convert(d.jis, "UTF-8", "ISO-2022-JP").empty()) std::abort();
        },
        [&d] {
            if (Utf8Document::convert(d.ucs4, "UTF-8", "UCS-4LE").empty()) std::abort();
        });
}
BENCHMARK(BM_utf8_save_against_iconv)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--document=", 11) == 0) {
            if (write_whole(argv[i] + 11, mixed_document(false))) return 0;
            std::fprintf(stderr, "jisfile_bench: cannot write %s\n", argv[i] + 11);
            return 1;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
