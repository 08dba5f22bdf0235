// TOVIK - turns a JIS text file into the text resource j_resource for a program on AVIO.
//
// Run as "TOVIK file": it writes TOVIK.OUT in the current folder, a source text declaring
// "unsigned j_resource [] = {...};" that holds, line by line, the JIS X 0208 codes of the file's
// two-byte characters, 0x0000 after each line and 0xFFFF after the last.  ASCII text is dropped;
// in one-byte mode only LF counts.  The codes go out as read, first byte high, unchecked.
//
// Exit status: 0 after a conversion; 1 for a wrong number of arguments; 2 when the input file or
// TOVIK.OUT cannot be opened; 3 when reading the input or writing TOVIK.OUT fails.  After a read
// error the end marker and the closing brace are not written, so a cut-short TOVIK.OUT does not
// compile as if it were whole.
//
// State: the reader's five variables (escape state, mode, pair position, code, count), and two
// buffers: the input is read in blocks, and each block's output text is built in memory and
// written in one piece.
#include <cstdio>
#include <cstring>

enum : size_t {
    IN_BLOCK = 32768,
    MOST_PER_BYTE = 14,  // one byte ends at most a value (7 bytes) and an output line (7 bytes)
    OUT_ROOM = IN_BLOCK * MOST_PER_BYTE + 64  // + the head line or the end of the text
};

static unsigned char inbuf[IN_BLOCK];
static char outbuf[OUT_ROOM];

static const char HEAD[] = "unsigned j_resource [] = {\r\n     ";
static const char TAIL[] = "0xFFFF\r\n     };";
static const char SEPARATOR[] = "0x0000,";
static const char NEXT_LINE[] = "\r\n     ";
static const char HEX[] = "0123456789ABCDEF";
static const char OUT_NAME[] = "TOVIK.OUT";

int main(int argc, char* argv[]) {
    enum { NORMAL, AFTER_ESC, SKIP_NEXT } escape = NORMAL;
    enum { ONE_BYTE, TWO_BYTE } mode = ONE_BYTE;
    enum { FIRST, SECOND } pair = FIRST;
    unsigned short code = 0;  // the pair being read, first byte high
    unsigned count = 0;       // values on the current output line

    std::fputs("TOVIK - text resources for AVIO programs", stdout);
    if (argc != 2) {
        std::fputs("\r\n -missing input file name-", stdout);
        return 1;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::printf("\r\n -could not open file '%s'-", argv[1]);
        return 2;
    }
    FILE* out = std::fopen(OUT_NAME, "wb");
    if (!out) {
        std::printf("\r\n -could not open file '%s'-", OUT_NAME);
        std::fclose(in);
        return 2;
    }
    // The text is built in outbuf and handed over a block at a time; stdio's own buffer would
    // only copy it once more.
    std::setvbuf(out, nullptr, _IONBF, 0);

    bool read_failed = false, write_failed = false;
    char* o = outbuf;
    std::memcpy(o, HEAD, sizeof HEAD - 1);
    o += sizeof HEAD - 1;
    for (bool more = true; more;) {
        size_t n = std::fread(inbuf, 1, IN_BLOCK, in);
        for (size_t i = 0; i < n; i++) {
            unsigned char c = inbuf[i];
            if (escape == SKIP_NEXT) {
                escape = NORMAL;
                continue;
            }
            if (escape == AFTER_ESC && c == 0x24) {
                escape = SKIP_NEXT;
                mode = TWO_BYTE;
                continue;
            }
            if (escape == AFTER_ESC && c == 0x28) {
                escape = SKIP_NEXT;
                mode = ONE_BYTE;
                continue;
            }
            if (c == 0x1B) {
                escape = AFTER_ESC;
                continue;
            }
            // Data.  A lone ESC leaves the escape state as it is, so the next $ or ( of the
            // file, however far on, still begins an escape sequence.
            if (mode == ONE_BYTE) {
                if (c != 0x0A) continue;
                std::memcpy(o, SEPARATOR, 7);
                o += 7;
            } else if (pair == FIRST) {
                code = (unsigned short)(code + c * 256);
                pair = SECOND;
                continue;
            } else {
                code = (unsigned short)(code + c);
                pair = FIRST;
                o[0] = '0';
                o[1] = 'x';
                o[2] = HEX[code >> 12];
                o[3] = HEX[(code >> 8) & 15];
                o[4] = HEX[(code >> 4) & 15];
                o[5] = HEX[code & 15];
                o[6] = ',';
                o += 7;
                code = 0;
            }
            if (++count == 8) {
                std::memcpy(o, NEXT_LINE, 7);
                o += 7;
                count = 0;
            }
        }
        if (n < IN_BLOCK) {  // the end of the file, or a read error
            more = false;
            if (std::ferror(in)) {
                read_failed = true;
            } else {
                std::memcpy(o, TAIL, sizeof TAIL - 1);
                o += sizeof TAIL - 1;
            }
        }
        size_t len = size_t(o - outbuf);
        if (len && std::fwrite(outbuf, 1, len, out) != len) {
            write_failed = true;
            break;
        }
        o = outbuf;
    }
    std::fclose(in);
    if (std::fclose(out) != 0) write_failed = true;

    if (read_failed) std::printf("\r\n -could not read file '%s'-", argv[1]);
    if (write_failed) std::printf("\r\n -could not write file '%s'-", OUT_NAME);
    if (read_failed || write_failed) return 3;
    std::fputs("\r\nOutput file: TOVIK.OUT.", stdout);
    return 0;
}
