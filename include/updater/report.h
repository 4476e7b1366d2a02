// The updater's report channels: the progress file and the message file that
// the management software reads while and after a run, and the update log.
#pragma once

// One record at offset 0, "%c:%d:      ": the stage letter and a value. The
// trailing blanks cover the tail of an earlier, longer record.
#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_PROGRESS_FORMAT "%c:%d:      "

// Stage letters of the progress record.
enum : char {
    UPDT_STAGE_ANALYZE = 'A',
    UPDT_STAGE_PATCH = 'P',
    UPDT_STAGE_COPY = 'C',
    UPDT_STAGE_READY = 'R',
};

// key=value file; the updater sets one key, "extramsg", to a sentence the
// management software shows the user after a failure.
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_MESSAGE_KEY "extramsg"
#define UPDT_MESSAGE_FORMAT "%s=\"%s\"\n"

#define UPDT_MSG_REBOOT_AND_UPGRADE "Please reboot the system and upgrade immediately."
#define UPDT_MSG_SYSVOL_INSUFFICIENT                                                                                   \
    "System volume is insufficient to extract upgrade patch, please backup all "                                       \
    "files and restore to factory default."
#define UPDT_MSG_UPGRADE_TO_22_FIRST "Please upgrade to QVX 2.2 first."
#define UPDT_MSG_UPGRADE_TO_40_FIRST "Please upgrade to QVX 4.0 first."
// Formatted with the megabytes the packages need.
#define UPDT_MSG_INSUFFICIENT_CAPACITY_FORMAT                                                                          \
    "Insufficient capacity for update. Please make sure the volume has at least %.2f MB available."

// Lines "<local time>\t<message>", the time as "%Y/%m/%d %H:%M:%S".
#define UPDT_LOG_FILE "/var/log/tenvupdate.log"
#define UPDT_LOG_MAX_SIZE 10000

// Writes text at the start of path (created when missing, never through a
// symbolic link, regular files only) under an exclusive flock. retry: up to
// 20 more non-blocking tries, 337 us apart. 0 written; -1 the file can be
// neither opened nor created; -2 the lock cannot be taken; -3 the text cannot
// be written.
int UPDTWriteFileLocked(const char* path, const char* text, int retry);

// Writes the progress record (stage, value); a record that cannot be written
// is skipped.
void UPDTSetProgress(char stage, int value);

// Empties the update log when it is larger than 10000 bytes.
void UPDTRotateLog(void);

// Appends one timestamped line to the update log; NULL writes nothing.
void UPDTWriteLog(const char* message);

// Sets "extramsg" in the message file to the sentence; the result of the
// core library's key=value editor (1 written, -1 failed). A name that holds
// anything but a regular file (a link, a FIFO) is refused with -1.
int UPDTWriteExtraMsg(const char* sentence);
