/* The plain streaming C parser that `kestrand2file list`, `pos` and `domain` are measured
 * beside: it reads the input front to back in large pieces, holds one hit back until the
 * next one sizes it, and writes the same bytes as the program for the benchmark's inputs
 * (a chained "WinHex Pos v2.1" file of one keyword and ascending hits, and the PXT text
 * `list` makes of it). No checks beyond what that input needs.
 *
 *   stream_reference list|pos|domain FILE.pos > OUT
 *   stream_reference pxt-list FILE.pxt > OUT
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kPiece = 1 << 20 };

static FILE* in;
static unsigned char* buf;
/* Bytes at to have of buf are read but not yet consumed; at never passes have. */
static size_t have, at;

/* Makes `need` bytes available at buf + at; 0 at the end of the input. */
static int Want(size_t need) {
    if (have - at >= need) return 1;
    /* Moving the unread tail to the front makes room for the read, and makes every pointer into
       buf stale. Callers must take theirs again from buf + at after a Want. */
    memmove(buf, buf + at, have - at);
    have -= at;
    at = 0;
    have += fread(buf + have, 1, 2 * kPiece - have, in);
    return have >= need;
}

static char out[2 * kPiece];
static size_t used;

static void Flush(void) {
    fwrite(out, 1, used, stdout);
    used = 0;
}
/* n may be at most the size of `out`: flushing empties the buffer but does not split the piece. */
static void Put(const void* bytes, size_t n) {
    if (used + n > sizeof out) Flush();
    memcpy(out + used, bytes, n);
    used += n;
}
static void PutChar(char c) {
    if (used + 1 > sizeof out) Flush();
    out[used++] = c;
}
static void PutDecimal(int64_t value) {
    char digits[24];
    int n = 0;
    /* Negating as unsigned also works for the lowest int64_t, whose positive value does not fit
       the signed type. */
    uint64_t v = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    if (value < 0) PutChar('-');
    do digits[n++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    while (n > 0) PutChar(digits[--n]);
}
static void PutHex(uint64_t v) {
    char digits[16];
    int n = 0;
    do digits[n++] = "0123456789ABCDEF"[v & 15];
    while ((v >>= 4) != 0);
    while (n > 0) PutChar(digits[--n]);
}
static void PutLe(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) PutChar((char)(v >> (8 * i)));
}
static uint64_t Le(const unsigned char* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

/* "yyyy/M/d H:mm:ss" of a FILETIME rounded to the second, the date alone at midnight. */
static void PutTime(uint64_t filetime) {
    /* A FILETIME counts units of 100 ns, so a remainder of 5,000,000 or more, half a second,
       rounds up. */
    uint64_t seconds = filetime / 10000000 + (filetime % 10000000 >= 5000000);
    int64_t z = (int64_t)(seconds / 86400) - 134774 + 719468; /* days since 0000-03-01 */
    unsigned sod = (unsigned)(seconds % 86400);
    /* Years are counted from March, which puts the leap day last, and in eras of 400 years, 146097
       days. FILETIME 0 gives z = 584694, era 4, doe 306, yoe 0, doy 306 and mp 10: day 1, month 1,
       year 1600 + 1, so 1601/1/1. */
    int64_t era = z / 146097, doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    if (year < 1000) PutChar('0');
    PutDecimal(year);
    PutChar('/');
    PutDecimal(month);
    PutChar('/');
    PutDecimal(day);
    if (sod == 0) return;
    PutChar(' ');
    PutDecimal(sod / 3600);
    PutChar(':');
    /* The hour has no leading zero, but minutes and seconds always take two digits: sod 3725
       prints 1:02:05. */
    PutChar((char)('0' + sod / 60 % 60 / 10));
    PutChar((char)('0' + sod / 60 % 10));
    PutChar(':');
    PutChar((char)('0' + sod % 60 / 10));
    PutChar((char)('0' + sod % 10));
}

struct Hit {
    int64_t offset, sector;
    uint64_t filetime;
    /* The keyword length is a two-byte field, at most 65535, so any value of it fits. */
    unsigned char keyword[65536];
    size_t keywordBytes;
};

static struct Hit held;
static int64_t number;
static int64_t runStart = -1, runEnd; /* domain: the finished run being gathered */
/* The first sector that no printed line of the map covers yet. */
static int64_t mapEnd;

static void PutRun(int64_t start, int64_t sectors, char status) {
    char line[64];
    int n = snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n", (unsigned long long)(start * 512),
                     (unsigned long long)(sectors * 512), status);
    Put(line, (size_t)n);
}

/* `size` is in sectors, the distance to the next hit, and 0 for the last one. The domain mode may
   print nothing for a hit, because a run is held back until a gap shows that it has ended. */
static void Emit(const char* mode, const struct Hit* hit, int64_t size) {
    ++number;
    if (strcmp(mode, "list") == 0) {
        PutDecimal(number);
        PutChar('\t');
        PutHex((uint64_t)hit->offset);
        PutChar('\t');
        PutDecimal(hit->offset);
        PutChar('\t');
        PutDecimal(hit->sector);
        PutChar('\t');
        PutDecimal(size);
        PutChar('\t');
        Put(hit->keyword, hit->keywordBytes);
        PutChar('\t');
        PutTime(hit->filetime);
        Put("\r\n", 2);
    } else if (strcmp(mode, "pos") == 0) {
        uint64_t seconds = hit->filetime / 10000000 + (hit->filetime % 10000000 >= 5000000);
        /* The fixed fields add up to 34 bytes: 2 + 2 + 8 + 8 + 8 + 3 + 1 + 2. A change to any of
           them must change this length too. */
        PutLe(34 + hit->keywordBytes, 2);
        PutLe(0, 2);
        PutLe((uint64_t)hit->offset, 8);
        PutLe(size > 0 ? (uint64_t)size * 512 : 0, 8);
        PutLe(seconds * 10000000, 8);
        PutLe(0, 3);
        PutChar(1);
        PutLe(hit->keywordBytes, 2);
        Put(hit->keyword, hit->keywordBytes);
    } else if (size > 0) { /* domain: ascending regions, touching ones merged */
        /* Hits at sectors 10, 15 and 20 have sizes 5, 5 and 0, so they form one run from 10 to 20;
           before it, sectors 0 to 10 are printed with '?'. */
        if (runStart >= 0 && hit->sector <= runEnd) {
            if (hit->sector + size > runEnd) runEnd = hit->sector + size;
            return;
        }
        if (runStart >= 0) {
            PutRun(runStart, runEnd - runStart, '+');
            mapEnd = runEnd;
        }
        if (hit->sector > mapEnd) PutRun(mapEnd, hit->sector - mapEnd, '?');
        runStart = hit->sector;
        runEnd = hit->sector + size;
    }
}

static int PositionFile(const char* mode) {
    if (!Want(24)) return 1;
    uint32_t count = (uint32_t)Le(buf + 20, 4);
    at = 24;
    if (strcmp(mode, "list") == 0) Put("WinHex Pos v2.1\r\n", 17);
    if (strcmp(mode, "pos") == 0) {
        Put("WinHex Pos v2.1\0", 16);
        PutLe(0, 4);
        PutLe(count, 4);
    }
    if (strcmp(mode, "domain") == 0) {
        static const char kHeading[] =
            "# Mapfile. Created by Kestrand2File\n# current_pos  current_status  current_pass\n"
            "0x00000000     ?               1\n#      pos        size  status\n";
        Put(kHeading, sizeof kHeading - 1);
    }
    int holding = 0;
    for (uint32_t i = 0; i < count; ++i) {
        /* The fixed 34 bytes must be there before the record's own length can be read from them.
           The second Want may move the buffer, which is why r is set again after it. */
        if (!Want(34)) return 1;
        const unsigned char* r = buf + at;
        size_t length = (size_t)Le(r, 2), keywordBytes = (size_t)Le(r + 32, 2);
        if (!Want(length)) return 1;
        r = buf + at;
        /* Six bytes give at most 2^48 - 1, so the signed value cannot be negative. */
        int64_t offset = (int64_t)Le(r + 4, 6);
        /* The held hit has to go out before the fields below overwrite it, as its size is known
           only now. */
        if (holding) Emit(mode, &held, offset / 512 - held.sector);
        held.offset = offset;
        held.sector = offset / 512;
        held.filetime = Le(r + 20, 8);
        held.keywordBytes = keywordBytes;
        memcpy(held.keyword, r + 34, keywordBytes);
        /* A tab or line break inside a keyword would split the row that `list` writes; the
           replacement is made in every mode. */
        for (size_t k = 0; k < keywordBytes; ++k)
            if (held.keyword[k] == '\t' || held.keyword[k] == '\r' || held.keyword[k] == '\n') held.keyword[k] = ' ';
        holding = 1;
        at += length;
    }
    if (holding) Emit(mode, &held, 0);
    /* Emit prints a run only when a later one starts, so the last is still pending here. */
    if (strcmp(mode, "domain") == 0 && runStart >= 0) PutRun(runStart, runEnd - runStart, '+');
    return 0;
}

/* PXT lines: the header, then rows numbered anew with the six cells after the number. */
static int PxtFile(void) {
    int header = 1;
    for (;;) {
        if (!Want(1)) break;
        unsigned char* line = buf + at;
        unsigned char* end = memchr(line, '\n', have - at);
        while (end == NULL && have - at < 2 * kPiece && Want(have - at + 1)) {
            /* A successful Want has moved the line to the front of buf, so both pointers are taken
               anew and the search starts over from the line's first byte. */
            line = buf + at;
            end = memchr(line, '\n', have - at);
        }
        size_t n = end ? (size_t)(end - line) : have - at;
        at += n + (end != NULL);
        if (n > 0 && line[n - 1] == '\r') --n;
        /* The first line is replaced by the fixed header, whatever it says. */
        if (header) {
            Put("WinHex Pos v2.1\r\n", 17);
            header = 0;
            continue;
        }
        PutDecimal(++number);
        /* `field` points at the tab before the next cell, so the old number is dropped. Missing
           cells stay empty and each row gets six tabs: a line of 7, A and 10 as the first row
           becomes 1, A, 10 and four empty cells. */
        const unsigned char* field = memchr(line, '\t', n);
        const unsigned char* stop = line + n;
        for (int cell = 0; cell < 6; ++cell) {
            PutChar('\t');
            if (field == NULL) continue;
            const unsigned char* start = field + 1;
            field = start < stop ? memchr(start, '\t', (size_t)(stop - start)) : NULL;
            Put(start, (size_t)((field ? field : stop) - start));
        }
        Put("\r\n", 2);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3 || (in = fopen(argv[2], "rb")) == NULL) {
        fprintf(stderr, "usage: stream_reference list|pos|domain|pxt-list FILE\n");
        return 2;
    }
    buf = malloc(2 * kPiece);
    int status = strcmp(argv[1], "pxt-list") == 0 ? PxtFile() : PositionFile(argv[1]);
    /* Runs on failure as well, so the output made before a truncated record still reaches stdout
       along with status 1. */
    Flush();
    return status;
}
