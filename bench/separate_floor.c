/* The floor of a separate export: for each region of a list, open a fresh file, copy the
 * region into it inside the kernel, close it; nothing else. Run beside the program's
 * `export --separate` of the same regions by bench/separate_compare.sh.
 *
 *   separate_floor SOURCE REGIONS PREFIX
 *
 * REGIONS holds one "START LENGTH" line (bytes) per region; region k goes to PREFIX_k.bin,
 * the names the program gives. Exit 1 on any failure. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: separate_floor SOURCE REGIONS PREFIX\n");
        return 2;
    }
    FILE* regions = fopen(argv[2], "r");
    const int source = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (regions == NULL || source < 0) {
        perror("separate_floor");
        return 1;
    }
    long long start = 0;
    long long length = 0;
    char name[4096];
    for (int k = 0; fscanf(regions, "%lld %lld", &start, &length) == 2; ++k) {
        snprintf(name, sizeof name, "%s_%d.bin", argv[3], k);
        const int output = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (output < 0) {
            perror(name);
            return 1;
        }
        off_t from = (off_t)start;
        while (length > 0) {
            const ssize_t copied = copy_file_range(source, &from, output, NULL, (size_t)length, 0);
            if (copied <= 0) {
                perror(name);
                return 1;
            }
            length -= copied;
        }
        close(output);
    }
    return 0;
}
