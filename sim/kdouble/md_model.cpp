/*
 * Turns a "/dev/mdN" path into N, and reads the model file of array N as key=value lines into a
 * map; a missing file means the kernel lacks the array.
 */
#include "md_model.h"

#include <cstdio>
#include <cstring>

int kd_md_number(const char* path)
{
    if (path == nullptr || strncmp(path, "/dev/md", 7) != 0 || path[7] == '\0') {
        return -1;
    }
    int n = 0;
    for (const char* p = path + 7; *p != '\0'; ++p) {
        // Checking the bound before each digit keeps n within int, so a non-digit such as
        // "/dev/md1a" or an over-long number gives -1.
        if (*p < '0' || *p > '9' || n > 100000) {
            return -1;
        }
        n = n * 10 + (*p - '0');
    }
    return n;
}

bool kd_md_array(int n, std::map<std::string, std::string>* keys)
{
    char path[64];
    snprintf(path, sizeof path, KD_MD_MODEL "/arrays/md%d", n);
    FILE* fp = fopen(path, "re");
    if (fp == nullptr) {
        return false;
    }
    char line[256];
    while (fgets(line, sizeof line, fp) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        // Lines without '=' are skipped, and a repeated key keeps its last value.
        if (char* eq = strchr(line, '=')) {
            *eq = '\0';
            (*keys)[line] = eq + 1;
        }
    }
    fclose(fp);
    return true;
}
