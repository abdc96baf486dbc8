#pragma once

// What the test libraries record about the request they were given, read by the
// tests through FakeLibRecorded() while they hold the library loaded.
#include "qvzip/LibApi.h"

#include <stdint.h>

enum { FAKE_MAX_SPECS = 8, FAKE_TEXT = 1024, FAKE_MAX_ANSWERS = 64 };

typedef struct FakeRecord {
    int32_t calls;
    int32_t version;              // what the library reported
    int32_t oldLayout;            // 1: the request was read as the older layout
    AddRequestHead addHead;       // copied when this is a zip library
    ExtractRequestHead extractHead;
    int32_t const7;
    int32_t oldSlotsAfterSpecsZero;  // older layout: every slot after the last spec is 0
    int32_t tempDirNull;
    char tempDir[FAKE_TEXT];
    char password[FAKE_TEXT];
    char archive[FAKE_TEXT];
    char cwd[FAKE_TEXT];
    int32_t specCount;
    char specs[FAKE_MAX_SPECS][FAKE_TEXT];
    int32_t slotRestZero;         // newer layout: each slot is 0 after its text pointer
    int32_t answers[FAKE_MAX_ANSWERS];
    int32_t answerCount;
    int32_t encryption;           // newer add layout: AddRequest.Encryption
} FakeRecord;

typedef FakeRecord *(*FakeLibRecordedFn)(void);
// Script of callbacks the next exec makes, one per line: "action errcode number text".
// The run stops at the first answer of -1.
typedef void (*FakeLibSetScriptFn)(const char *script);
