// A stand-in for the compression libraries: reports a chosen version, records the
// request it is given and calls back from a script. Built in several variants
// (version, zip or unzip names, entry points left out).
#include "FakeLibRecord.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

FakeRecord g_record;
char g_script[16384];

// The target must hold FAKE_TEXT bytes. A null source becomes an empty text and a long one is cut
// to 1023 bytes; strncpy writes no terminator in that case, so the last byte is set by hand.
void copyText(char *dst, const char *src)
{
    if (!src) {
        dst[0] = 0;
        return;
    }
    strncpy(dst, src, FAKE_TEXT - 1);
    dst[FAKE_TEXT - 1] = 0;
}

bool allZero(const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i])
            return false;
    }
    return true;
}

// Makes one callback per script line and returns how many of them were file starts. A file is
// counted before its callback, so one that is answered with -1 still counts.
int32_t runScript(LibCallback callback, void *caller)
{
    int32_t files = 0;
    char *save = nullptr;
    // strtok_r overwrites the separators, so it works on a copy and g_script can serve the next
    // run unchanged.
    char script[sizeof g_script];
    memcpy(script, g_script, sizeof script);
    // A library loaded only by the component gets its script from the environment.
    if (!script[0] && getenv("QVZIP_FAKE_SCRIPT"))
        strncpy(script, getenv("QVZIP_FAKE_SCRIPT"), sizeof script - 1);
    for (char *line = strtok_r(script, "\n", &save); line; line = strtok_r(nullptr, "\n", &save)) {
        LibCallbackInfo info;
        memset(&info, 0, sizeof info);
        info.Caller = caller;
        long long number = 0;
        int offset = 0;
        // %n is not part of sscanf's result, so 3 means that all three numbers were read; other
        // lines are skipped. For "1 0 42 a.txt" offset becomes 7, where the text starts.
        if (sscanf(line, "%d %d %lld %n", &info.Action, &info.ErrorCode, &number, &offset) < 3)
            continue;
        // Number gets the low 32 bits while WideNumber gets the whole value: 5000000000 arrives as
        // 705032704 in the first.
        info.Number = int32_t(number);
        info.WideNumber = number;
        strncpy(info.Text, line + offset, sizeof info.Text);
        if (info.Action == QVZIP_ACTION_FILE_START)
            ++files;
        const int32_t answer = callback(&info);
        // Answers after the 64th are dropped, but the script goes on.
        if (g_record.answerCount < FAKE_MAX_ANSWERS)
            g_record.answers[g_record.answerCount++] = answer;
        if (answer == -1)
            break;
    }
    return files;
}

// A template because the add and extract heads are separate types that share these member names.
// Texts are copied, so the record does not depend on the caller's buffers. specCount keeps the
// full count even when it exceeds the eight texts stored.
template <typename Head> void recordCommon(const Head &head, const char *const *specs, int32_t count)
{
    ++g_record.calls;
    g_record.version = FAKE_VERSION;
    copyText(g_record.password, head.Password);
    copyText(g_record.archive, head.ArchiveName);
    if (!getcwd(g_record.cwd, sizeof g_record.cwd))
        g_record.cwd[0] = 0;
    g_record.specCount = count;
    for (int32_t i = 0; i < count && i < FAKE_MAX_SPECS; ++i)
        copyText(g_record.specs[i], specs[i]);
    // Must happen before runScript, or answers of two runs would mix.
    g_record.answerCount = 0;
}

}  // namespace

extern "C" {

QVZIP_LIB_EXPORT FakeRecord *FakeLibRecorded(void)
{
    return &g_record;
}

QVZIP_LIB_EXPORT void FakeLibSetScript(const char *script)
{
    strncpy(g_script, script ? script : "", sizeof g_script - 1);
}

#ifndef FAKE_NO_VERSION
#ifdef FAKE_UNZIP
QVZIP_LIB_EXPORT int32_t GetUnzDllVersion(void)
#else
QVZIP_LIB_EXPORT int32_t GetZipDllVersion(void)
#endif
{
    return FAKE_VERSION;
}
#endif

#ifndef FAKE_NO_EXEC
#ifdef FAKE_UNZIP
QVZIP_LIB_EXPORT int32_t UnzDllExec(void *request)
{
    const auto *head = static_cast<const ExtractRequestHead *>(request);
    g_record.extractHead = *head;
    const char *specs[QVZIP_OLD_LAYOUT_SPEC_SLOTS] = {};
    const int32_t n = head->SpecCount < QVZIP_OLD_LAYOUT_SPEC_SLOTS ? head->SpecCount : QVZIP_OLD_LAYOUT_SPEC_SLOTS;
    if (FAKE_VERSION >= QVZIP_EXTRACT_NEW_LAYOUT_VERSION) {
        const auto *r = static_cast<const ExtractRequest *>(request);
        g_record.oldLayout = 0;
        g_record.const7 = r->Const7;
        g_record.slotRestZero = 1;
        for (int32_t i = 0; i < n; ++i) {
            specs[i] = r->Specs[i].Spec;
            g_record.slotRestZero &= allZero(r->Specs[i].Reserved, sizeof r->Specs[i].Reserved);
        }
        g_record.tempDirNull = 1;
    } else {
        const auto *r = static_cast<const ExtractRequestOld *>(request);
        g_record.oldLayout = 1;
        g_record.const7 = r->Const7;
        for (int32_t i = 0; i < n; ++i)
            specs[i] = r->Specs[i];
        g_record.oldSlotsAfterSpecsZero = allZero(r->Specs + n, sizeof(char *) * size_t(QVZIP_OLD_LAYOUT_SPEC_SLOTS - n));
    }
    recordCommon(*head, specs, n);
    return runScript(head->Callback, head->Caller);
}
#else
QVZIP_LIB_EXPORT int32_t ZipDllExec(void *request)
{
    const auto *head = static_cast<const AddRequestHead *>(request);
    g_record.addHead = *head;
    const char *specs[QVZIP_OLD_LAYOUT_SPEC_SLOTS] = {};
    const int32_t n = head->SpecCount < QVZIP_OLD_LAYOUT_SPEC_SLOTS ? head->SpecCount : QVZIP_OLD_LAYOUT_SPEC_SLOTS;
    if (FAKE_VERSION >= QVZIP_ADD_NEW_LAYOUT_VERSION) {
        const auto *r = static_cast<const AddRequest *>(request);
        g_record.oldLayout = 0;
        g_record.const7 = r->Const7;
        g_record.tempDirNull = r->TempDir == nullptr;
        g_record.encryption = r->Encryption;
        copyText(g_record.tempDir, r->TempDir);
        g_record.slotRestZero = 1;
        for (int32_t i = 0; i < n; ++i) {
            specs[i] = r->Specs[i].Spec;
            g_record.slotRestZero &= allZero(r->Specs[i].Reserved, sizeof r->Specs[i].Reserved);
        }
    } else {
        const auto *r = static_cast<const AddRequestOld *>(request);
        g_record.oldLayout = 1;
        g_record.const7 = r->Const7;
        for (int32_t i = 0; i < n; ++i)
            specs[i] = r->Specs[i];
        g_record.oldSlotsAfterSpecsZero = allZero(r->Specs + n, sizeof(char *) * size_t(QVZIP_OLD_LAYOUT_SPEC_SLOTS - n));
    }
    recordCommon(*head, specs, n);
    return runScript(head->Callback, head->Caller);
}
#endif
#endif

}  // extern "C"
