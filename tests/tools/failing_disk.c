/*
 * failing_disk: a FUSE file system that stands in for a failing disk in tests.
 *
 * It serves one image file, read-only, as the single file NAME (default "disk") at the
 * root of the mount point, and fails with EIO every read that touches one of the chosen
 * 512-byte sectors, as a disk fails a whole request when one sector of it is bad.
 *
 *   failing_disk [--bad LIST] [--bad-file FILE] [--delay-us N] [--direct-io]
 *                [--flaky LIST --flaky-times N] [--slow LIST --slow-us N]
 *                [--outage-ms OUT --outage-period-ms PERIOD] [--hang LIST --hang-until FILE]
 *                [--name NAME] [--read-log FILE] IMAGE MOUNTPOINT [FUSE OPTIONS...]
 *
 * LIST is a comma-separated list of sectors and inclusive ranges ("100,200-263"); FILE
 * holds one sector or range per line ('#' starts a comment). --delay-us sleeps that long
 * before each failed read, as a disk retries before it gives up. --direct-io hands every
 * read to this program as asked, bypassing the page cache, so a program that reads one
 * sector at a time (ddrescue -d) sees each sector fail or succeed on its own; without
 * it the kernel reads whole pages and read-ahead windows. --read-log FILE appends one
 * line per read that reaches the tool, "OFFSET SIZE ok|EIO" in bytes, so a test can tell
 * what a program really read.
 *
 * --flaky LIST names sectors that fail the first N reads that touch them (--flaky-times,
 * default 2) and read after that. --slow LIST names sectors whose reads succeed after
 * --slow-us microseconds. --outage-ms and --outage-period-ms make the whole disk drop out
 * and come back, as a cable or a USB bridge resetting: counted from the first read, in
 * each period the disk answers for PERIOD - OUT ms and then fails every read for OUT ms
 * (with the --delay-us of a failed read).
 *
 * --hang LIST names sectors whose reads do not return while FILE (--hang-until) is missing,
 * as a disk that stops answering; the tool creates FILE.held when such a read begins, so
 * a test knows the read is in hand, then serves it as usual once FILE appears (deleting
 * FILE and FILE.held makes the next such read hang again).
 *
 * Like every FUSE program it returns once the file system is mounted and serves it in
 * the background until `fusermount3 -u MOUNTPOINT`; give -f to keep it in the foreground.
 */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define SECTOR_SIZE 512

struct bad_range {
    uint64_t first;
    uint64_t last; /* inclusive */
};

static struct {
    int image;
    off_t length;
    const char* name;
    unsigned long delay_us;
    int direct_io;
    FILE* read_log;
    unsigned long slow_us;
    uint64_t* flaky; /* sorted sectors that fail a few times */
    int* flaky_left; /* failed reads each has still to give */
    size_t flaky_count;
    int flaky_times;
    unsigned long outage_ms;
    unsigned long outage_period_ms;
    int clock_started;
    struct timespec first_read;
} disk = {.image = -1, .name = "disk", .flaky_times = 2};

struct range_list {
    struct bad_range* items;
    size_t count;
    size_t capacity;
};

static struct range_list bad_list, slow_list, flaky_list, hang_list;
static const char* hang_until;
static struct range_list* parsing = &bad_list;

static int add_bad_range(uint64_t first, uint64_t last) {
    struct range_list* list = parsing;
    if (list->count == list->capacity) {
        size_t capacity = list->capacity ? list->capacity * 2 : 16;
        struct bad_range* grown = realloc(list->items, capacity * sizeof *grown);
        if (grown == NULL) return -1;
        list->items = grown;
        list->capacity = capacity;
    }
    list->items[list->count].first = first;
    list->items[list->count].last = last;
    list->count++;
    return 0;
}

static int compare_sectors(const void* a, const void* b) {
    uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
    return x < y ? -1 : x > y;
}

/* The flaky ranges as single sectors, each with its own count of failures to give. */
static int expand_flaky(void) {
    size_t total = 0;
    for (size_t i = 0; i < flaky_list.count; i++) {
        uint64_t n = flaky_list.items[i].last - flaky_list.items[i].first + 1;
        if (n > 1u << 20 || total + n > 1u << 20) return -1;
        total += (size_t)n;
    }
    if (total == 0) return 0;
    disk.flaky = malloc(total * sizeof *disk.flaky);
    disk.flaky_left = malloc(total * sizeof *disk.flaky_left);
    if (disk.flaky == NULL || disk.flaky_left == NULL) return -1;
    for (size_t i = 0; i < flaky_list.count; i++)
        for (uint64_t s = flaky_list.items[i].first; s <= flaky_list.items[i].last; s++)
            disk.flaky[disk.flaky_count++] = s;
    qsort(disk.flaky, disk.flaky_count, sizeof *disk.flaky, compare_sectors);
    for (size_t i = 0; i < disk.flaky_count; i++) disk.flaky_left[i] = disk.flaky_times;
    return 0;
}

/* First index of a flaky sector at or after sector. */
static size_t first_flaky(uint64_t sector) {
    size_t low = 0, high = disk.flaky_count;
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        if (disk.flaky[mid] < sector)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

/* True when the read touches a flaky sector that has failures left; each one it touches
 * then has one failure fewer to give. */
static int fails_flaky(uint64_t first, uint64_t last) {
    int fails = 0;
    for (size_t i = first_flaky(first); i < disk.flaky_count && disk.flaky[i] <= last; i++)
        fails |= disk.flaky_left[i] > 0;
    if (fails)
        for (size_t i = first_flaky(first); i < disk.flaky_count && disk.flaky[i] <= last; i++)
            if (disk.flaky_left[i] > 0) disk.flaky_left[i]--;
    return fails;
}

static void pause_us(unsigned long us) {
    struct timespec pause = {.tv_sec = us / 1000000, .tv_nsec = (us % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

/* True while the disk is away: the last OUT ms of each period, counted from the first read. */
static int in_outage(void) {
    if (disk.outage_ms == 0 || disk.outage_period_ms == 0) return 0;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!disk.clock_started) {
        disk.first_read = now;
        disk.clock_started = 1;
    }
    uint64_t ms = (uint64_t)(now.tv_sec - disk.first_read.tv_sec) * 1000 +
                  (uint64_t)((now.tv_nsec - disk.first_read.tv_nsec) / 1000000);
    return ms % disk.outage_period_ms >= disk.outage_period_ms - disk.outage_ms;
}

/* Parses "N" or "N-M" (decimal sectors, N <= M) into a range; 0 on success. */
static int parse_range(const char* text, size_t length) {
    char buffer[64];
    if (length == 0 || length >= sizeof buffer) return -1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    char* end = NULL;
    errno = 0;
    unsigned long long first = strtoull(buffer, &end, 10);
    if (errno != 0 || end == buffer) return -1;
    unsigned long long last = first;
    if (*end == '-') {
        const char* second = end + 1;
        last = strtoull(second, &end, 10);
        if (errno != 0 || end == second) return -1;
    }
    if (*end != '\0' || last < first) return -1;
    return add_bad_range(first, last);
}

static int parse_list(const char* list) {
    while (*list != '\0') {
        size_t length = strcspn(list, ",");
        if (parse_range(list, length) != 0) return -1;
        list += length;
        if (*list == ',') list++;
    }
    return 0;
}

static int parse_file(const char* path) {
    FILE* file = fopen(path, "r");
    if (file == NULL) return -1;
    char line[256];
    int result = 0;
    while (result == 0 && fgets(line, sizeof line, file) != NULL) {
        line[strcspn(line, "#\r\n")] = '\0';
        char* start = line + strspn(line, " \t");
        size_t length = strcspn(start, " \t");
        if (length > 0) result = parse_range(start, length);
    }
    fclose(file);
    return result;
}

/* True when the bytes [offset, offset + size) touch a sector of the list. */
static int touches(const struct range_list* list, off_t offset, size_t size) {
    if (size == 0) return 0;
    uint64_t first = (uint64_t)offset / SECTOR_SIZE;
    uint64_t last = ((uint64_t)offset + size - 1) / SECTOR_SIZE;
    for (size_t i = 0; i < list->count; i++) {
        if (list->items[i].first <= last && first <= list->items[i].last) return 1;
    }
    return 0;
}

static int is_served_file(const char* path) { return path[0] == '/' && strcmp(path + 1, disk.name) == 0; }

static int disk_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (!is_served_file(path)) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = disk.length;
    st->st_blksize = SECTOR_SIZE;
    st->st_blocks = (disk.length + 511) / 512;
    return 0;
}

static int disk_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                        enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", NULL, 0, 0);
    fill(buffer, "..", NULL, 0, 0);
    fill(buffer, disk.name, NULL, 0, 0);
    return 0;
}

static int disk_open(const char* path, struct fuse_file_info* fi) {
    if (!is_served_file(path)) return -ENOENT;
    /* A failing disk is evidence: nothing may write to it. */
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    fi->direct_io = disk.direct_io;
    fi->keep_cache = !disk.direct_io;
    return 0;
}

static int disk_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    if (offset >= disk.length) return 0;
    if ((off_t)size > disk.length - offset) size = (size_t)(disk.length - offset);
    int fails = in_outage() || touches(&bad_list, offset, size);
    if (!fails && size > 0 && disk.flaky_count > 0)
        fails = fails_flaky((uint64_t)offset / SECTOR_SIZE, ((uint64_t)offset + size - 1) / SECTOR_SIZE);
    if (!fails && disk.slow_us > 0 && touches(&slow_list, offset, size)) pause_us(disk.slow_us);
    if (hang_until != NULL && touches(&hang_list, offset, size) && access(hang_until, F_OK) != 0) {
        char held[PATH_MAX];
        snprintf(held, sizeof held, "%s.held", hang_until);
        int marker = open(held, O_WRONLY | O_CREAT, 0644);
        if (marker >= 0) close(marker);
        while (access(hang_until, F_OK) != 0) pause_us(5000);
    }
    if (disk.read_log != NULL) {
        fprintf(disk.read_log, "%" PRIu64 " %zu %s\n", (uint64_t)offset, size, fails ? "EIO" : "ok");
        fflush(disk.read_log);
    }
    if (fails) {
        if (disk.delay_us > 0) pause_us(disk.delay_us);
        return -EIO;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(disk.image, buffer + done, size - done, offset + (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;
        done += (size_t)n;
    }
    return (int)done;
}

static const struct fuse_operations operations = {
    .getattr = disk_getattr,
    .readdir = disk_readdir,
    .open = disk_open,
    .read = disk_read,
};

static void usage(void) {
    fprintf(stderr,
            "usage: failing_disk [--bad LIST] [--bad-file FILE] [--delay-us N] [--direct-io] [--name NAME]\n"
            "                    [--flaky LIST --flaky-times N] [--slow LIST --slow-us N]\n"
            "                    [--outage-ms OUT --outage-period-ms PERIOD] [--read-log FILE]\n"
            "                    IMAGE MOUNTPOINT [FUSE OPTIONS...]\n");
}

int main(int argc, char* argv[]) {
    const char* image = NULL;
    char* fuse_argv[64];
    int fuse_argc = 0;
    fuse_argv[fuse_argc++] = argv[0];
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(arg, "--bad") == 0 && value != NULL) {
            if (parse_list(value) != 0) {
                fprintf(stderr, "failing_disk: bad sector list not understood: %s\n", value);
                return 2;
            }
            i++;
        } else if (strcmp(arg, "--bad-file") == 0 && value != NULL) {
            if (parse_file(value) != 0) {
                fprintf(stderr, "failing_disk: cannot read the bad sector file %s\n", value);
                return 2;
            }
            i++;
        } else if (strcmp(arg, "--hang-until") == 0 && value != NULL) {
            hang_until = value;
            i++;
        } else if ((strcmp(arg, "--flaky") == 0 || strcmp(arg, "--slow") == 0 || strcmp(arg, "--hang") == 0) &&
                   value != NULL) {
            parsing = arg[2] == 'f' ? &flaky_list : arg[2] == 's' ? &slow_list : &hang_list;
            int failed = parse_list(value) != 0;
            parsing = &bad_list;
            if (failed) {
                fprintf(stderr, "failing_disk: sector list not understood: %s\n", value);
                return 2;
            }
            i++;
        } else if ((strcmp(arg, "--delay-us") == 0 || strcmp(arg, "--slow-us") == 0 ||
                    strcmp(arg, "--flaky-times") == 0 || strcmp(arg, "--outage-ms") == 0 ||
                    strcmp(arg, "--outage-period-ms") == 0) &&
                   value != NULL) {
            char* end = NULL;
            errno = 0;
            unsigned long number = strtoul(value, &end, 10);
            if (end == value || *end != '\0' || errno != 0 || (arg[2] == 'f' && number > 1000000)) {
                fprintf(stderr, "failing_disk: %s needs a count: %s\n", arg, value);
                return 2;
            }
            if (strcmp(arg, "--delay-us") == 0)
                disk.delay_us = number;
            else if (strcmp(arg, "--slow-us") == 0)
                disk.slow_us = number;
            else if (strcmp(arg, "--flaky-times") == 0)
                disk.flaky_times = (int)number;
            else if (strcmp(arg, "--outage-ms") == 0)
                disk.outage_ms = number;
            else
                disk.outage_period_ms = number;
            i++;
        } else if (strcmp(arg, "--name") == 0 && value != NULL) {
            if (value[0] == '\0' || strchr(value, '/') != NULL) {
                fprintf(stderr, "failing_disk: --name needs a plain file name\n");
                return 2;
            }
            disk.name = value;
            i++;
        } else if (strcmp(arg, "--read-log") == 0 && value != NULL) {
            disk.read_log = fopen(value, "a");
            if (disk.read_log == NULL) {
                fprintf(stderr, "failing_disk: cannot open the read log %s: %s\n", value, strerror(errno));
                return 2;
            }
            i++;
        } else if (strcmp(arg, "--direct-io") == 0) {
            disk.direct_io = 1;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage();
            return 0;
        } else if (image == NULL && arg[0] != '-') {
            image = arg;
        } else if (fuse_argc < 60) {
            fuse_argv[fuse_argc++] = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (image == NULL || fuse_argc < 2 || disk.outage_ms > disk.outage_period_ms) {
        usage();
        return 2;
    }
    if (expand_flaky() != 0) {
        fprintf(stderr, "failing_disk: too many flaky sectors (at most 1048576)\n");
        return 2;
    }
    /* Opened before the file system detaches into the background, which moves to "/". */
    disk.image = open(image, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (disk.image < 0 || fstat(disk.image, &st) != 0) {
        fprintf(stderr, "failing_disk: cannot open %s: %s\n", image, strerror(errno));
        return 2;
    }
    disk.length = st.st_size;
    /* One thread: failed reads take their delay one after another, as on one disk. */
    fuse_argv[fuse_argc++] = "-s";
    fuse_argv[fuse_argc++] = "-o";
    fuse_argv[fuse_argc++] = "ro,fsname=failing_disk,subtype=failing_disk";
    fuse_argv[fuse_argc] = NULL;
    return fuse_main(fuse_argc, fuse_argv, &operations, NULL);
}
