/*
 * failing_disk: a FUSE file system that stands in for a failing disk in tests.
 *
 * It serves one image file, read-only, as the single file NAME (default "disk") at the
 * root of the mount point, and fails with EIO every read that touches one of the chosen
 * 512-byte sectors, as a disk fails a whole request when one sector of it is bad.
 *
 *   failing_disk [--bad LIST] [--bad-file FILE] [--delay-us N] [--direct-io]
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
    const char *name;
    struct bad_range *bad;
    size_t bad_count;
    size_t bad_capacity;
    unsigned long delay_us;
    int direct_io;
    FILE *read_log;
} disk = {.image = -1, .name = "disk"};

static int add_bad_range(uint64_t first, uint64_t last) {
    if (disk.bad_count == disk.bad_capacity) {
        size_t capacity = disk.bad_capacity ? disk.bad_capacity * 2 : 16;
        struct bad_range *grown = realloc(disk.bad, capacity * sizeof *grown);
        if (grown == NULL) return -1;
        disk.bad = grown;
        disk.bad_capacity = capacity;
    }
    disk.bad[disk.bad_count].first = first;
    disk.bad[disk.bad_count].last = last;
    disk.bad_count++;
    return 0;
}

/* Parses "N" or "N-M" (decimal sectors, N <= M) into a range; 0 on success. */
static int parse_range(const char *text, size_t length) {
    char buffer[64];
    if (length == 0 || length >= sizeof buffer) return -1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    char *end = NULL;
    errno = 0;
    unsigned long long first = strtoull(buffer, &end, 10);
    if (errno != 0 || end == buffer) return -1;
    unsigned long long last = first;
    if (*end == '-') {
        const char *second = end + 1;
        last = strtoull(second, &end, 10);
        if (errno != 0 || end == second) return -1;
    }
    if (*end != '\0' || last < first) return -1;
    return add_bad_range(first, last);
}

static int parse_list(const char *list) {
    while (*list != '\0') {
        size_t length = strcspn(list, ",");
        if (parse_range(list, length) != 0) return -1;
        list += length;
        if (*list == ',') list++;
    }
    return 0;
}

static int parse_file(const char *path) {
    FILE *file = fopen(path, "r");
    if (file == NULL) return -1;
    char line[256];
    int result = 0;
    while (result == 0 && fgets(line, sizeof line, file) != NULL) {
        line[strcspn(line, "#\r\n")] = '\0';
        char *start = line + strspn(line, " \t");
        size_t length = strcspn(start, " \t");
        if (length > 0) result = parse_range(start, length);
    }
    fclose(file);
    return result;
}

/* True when the bytes [offset, offset + size) touch a bad sector. */
static int touches_bad_sector(off_t offset, size_t size) {
    if (size == 0) return 0;
    uint64_t first = (uint64_t)offset / SECTOR_SIZE;
    uint64_t last = ((uint64_t)offset + size - 1) / SECTOR_SIZE;
    for (size_t i = 0; i < disk.bad_count; i++) {
        if (disk.bad[i].first <= last && first <= disk.bad[i].last) return 1;
    }
    return 0;
}

static int is_served_file(const char *path) { return path[0] == '/' && strcmp(path + 1, disk.name) == 0; }

static int disk_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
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

static int disk_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", NULL, 0, 0);
    fill(buffer, "..", NULL, 0, 0);
    fill(buffer, disk.name, NULL, 0, 0);
    return 0;
}

static int disk_open(const char *path, struct fuse_file_info *fi) {
    if (!is_served_file(path)) return -ENOENT;
    /* A failing disk is evidence: nothing may write to it. */
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    fi->direct_io = disk.direct_io;
    fi->keep_cache = !disk.direct_io;
    return 0;
}

static int disk_read(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *fi) {
    (void)path;
    (void)fi;
    if (offset >= disk.length) return 0;
    if ((off_t)size > disk.length - offset) size = (size_t)(disk.length - offset);
    int fails = touches_bad_sector(offset, size);
    if (disk.read_log != NULL) {
        fprintf(disk.read_log, "%" PRIu64 " %zu %s\n", (uint64_t)offset, size, fails ? "EIO" : "ok");
        fflush(disk.read_log);
    }
    if (fails) {
        if (disk.delay_us > 0) {
            struct timespec pause = {.tv_sec = disk.delay_us / 1000000, .tv_nsec = (disk.delay_us % 1000000) * 1000};
            while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
            }
        }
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
            "                    [--read-log FILE]\n"
            "                    IMAGE MOUNTPOINT [FUSE OPTIONS...]\n");
}

int main(int argc, char *argv[]) {
    const char *image = NULL;
    char *fuse_argv[64];
    int fuse_argc = 0;
    fuse_argv[fuse_argc++] = argv[0];
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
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
        } else if (strcmp(arg, "--delay-us") == 0 && value != NULL) {
            char *end = NULL;
            disk.delay_us = strtoul(value, &end, 10);
            if (end == value || *end != '\0') {
                fprintf(stderr, "failing_disk: --delay-us needs microseconds: %s\n", value);
                return 2;
            }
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
    if (image == NULL || fuse_argc < 2) {
        usage();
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
