/* The plain C peer of change detection: one stat(2) per path named on standard input (one a
 * line), counting the paths that are missing or older than the given Unix time.
 *
 *   statloop UNIX_TIME PATHS_FILE
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: statloop UNIX_TIME PATHS_FILE\n");
        return 2;
    }
    FILE* in = fopen(argv[2], "r");
    if (in == NULL) {
        perror(argv[2]);
        return 2;
    }
    const long long limit = atoll(argv[1]);
    static char line[8192];
    long entries = 0, selected = 0;
    while (fgets(line, sizeof line, in) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        struct stat st;
        ++entries;
        if (stat(line, &st) != 0 || !S_ISREG(st.st_mode) || (long long)st.st_mtime < limit)
            ++selected;
    }
    printf("entries %ld selected %ld\n", entries, selected);
    return 0;
}
