// Partitions of a disk as the appliance's "/sbin/sfdisk -l -uS -N" reports
// them, and the known layouts of a disk's system and swap partitions.
#pragma once

#include <cstdint>

// One partition of a layout row (512-byte sectors).
struct PARTITION_ENTRY {
    uint64_t start;
    uint64_t count;
    int32_t id;
};

// One known layout of partitions 1 and 2.
struct PARTITION_LAYOUT {
    int32_t version;
    int32_t raid;  // 1 for RAID systems
    PARTITION_ENTRY part1;
    PARTITION_ENTRY part2;
    int32_t buildinStorage;  // the "support_buildin_storage" default it belongs to
};

#define PARTITION_LAYOUT_COUNT 11
extern const PARTITION_LAYOUT gPartitionLayout[PARTITION_LAYOUT_COUNT];

// Sector count of a partition of a disk ("sda" or "/dev/sda"), with its start
// sector and id; -1 on failure.
int64_t RCPartitionConfigs(int partNum, const char* szDisk, uint64_t* pStart, int* pId);
// 1 when partitions 1 and 2 of the disk equal a known layout of the given RAID
// flag (its version in *pVersion when asked), 0 otherwise.
int TENVPartitionCheckLayout(const char* szDisk, int bRaid, int* pVersion);
