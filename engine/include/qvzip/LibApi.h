/*
 * The binary interface between the archive component and the two compression
 * libraries (libzipdll.so and libunzdll.so): request records, the callback record
 * and the exported entry points.
 *
 * The records are plain C structs. Fields come in the documented order; integers
 * are fixed width and pointers are native, so on a 32-bit build every offset given
 * in the comments holds exactly, and on a 64-bit build the order holds while
 * pointer fields grow. Fields named Reserved* are always zero. Booleans are 32-bit,
 * -1 for true and 0 for false, unless a comment says otherwise. Every text is UTF-8
 * and zero-terminated.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define QVZIP_LIB_EXPORT __declspec(dllexport)
#else
#define QVZIP_LIB_EXPORT __attribute__((visibility("default")))
#endif

/* Versions from which a library takes the newer (short) request layouts. */
enum {
    QVZIP_ADD_NEW_LAYOUT_VERSION = 151,
    QVZIP_EXTRACT_NEW_LAYOUT_VERSION = 152,
    QVZIP_OLD_LAYOUT_SPEC_SLOTS = 4097
};

/* Callback action codes. */
enum {
    QVZIP_ACTION_FILE_START = 1,   /* Number: the file's size; Text: its name         */
    QVZIP_ACTION_BYTES_DONE = 2,   /* Number: bytes processed since the last report    */
    QVZIP_ACTION_BATCH_END = 3,    /* the batch ended                                  */
    QVZIP_ACTION_MESSAGE = 4,      /* ErrorCode and Text; a problem has ErrorCode != 0 */
    QVZIP_ACTION_FILE_TOTAL = 5,   /* Number: files in the batch                       */
    QVZIP_ACTION_BYTE_TOTAL = 6,   /* Number: bytes in the batch                       */
    QVZIP_ACTION_SELECTING = 7     /* before the totals, now and then while an
                                      extraction picks its entries: Number, the
                                      specifications looked at so far; only to be
                                      answered (the cancel question)               */
};

enum { QVZIP_CALLBACK_TEXT_SIZE = 512 };

/* AddRequest.Encryption: how Encrypt protects new entries. The field was
   reserved (always zero), so a request that does not set it, and every request
   in the older layout, which has no such field, gets ZipCrypto. */
enum {
    QVZIP_ENCRYPTION_ZIPCRYPTO = 0, /* the traditional zip encryption: every tool reads it; weak   */
    QVZIP_ENCRYPTION_AES256 = 3     /* WinZip AES-256 (AE-2; 3 is the format's strength code)    */
};

/* Fixed values of the request records, and the 32-bit booleans. */
enum {
    QVZIP_ADD_REQUEST_MARK = 158,     /* AddRequestHead.Const158                 */
    QVZIP_EXTRACT_REQUEST_MARK = 152, /* ExtractRequestHead.Const152             */
    QVZIP_REQUEST_END_MARK = 7,       /* Const7 of every layout                  */
    QVZIP_TRUE = -1,                  /* also every ConstMinus1At* field         */
    QVZIP_FALSE = 0
};

/* Filled by a library for each call of the callback; the caller only reads it. */
typedef struct LibCallbackInfo {
    int32_t Reserved0;                    /*  0 */
    void *Caller;                         /*  4: the request's Caller field      */
    uint8_t Reserved8[8];                 /*  8                                  */
    int32_t Action;                       /* 16: QVZIP_ACTION_*                  */
    int32_t ErrorCode;                    /* 20: for QVZIP_ACTION_MESSAGE        */
    int32_t Number;                       /* 24: a size or count, signed 32-bit  */
    char Text[QVZIP_CALLBACK_TEXT_SIZE];  /* 28: zero-terminated unless full     */
    /* Extension after the classic record: the same value as Number without the
       32-bit limit (file and batch sizes beyond 2 GiB). */
    int64_t WideNumber;
} LibCallbackInfo;

/* Answers 0 to go on and -1 to stop the batch. Called on the thread that called the
   exec entry point, and only during that call. */
typedef int32_t (*LibCallback)(const LibCallbackInfo *info);

/* One file specification of the newer layouts. */
typedef struct AddFileSpecSlot {
    const char *Spec;          /* 0: a full path; the last part may hold * and ? */
    uint8_t Reserved[100];
} AddFileSpecSlot;             /* 104 bytes on a 32-bit build */

typedef struct ExtractFileSpecSlot {
    const char *Spec;          /* 0: a stored entry name, native separators, wildcards allowed */
    uint8_t Reserved[68];
} ExtractFileSpecSlot;         /* 72 bytes on a 32-bit build */

/* Offsets 0 to 127, the same in both AddRequest layouts. */
typedef struct AddRequestHead {
    uintptr_t OwnerWindow;     /*   0: window for any dialog; 0 when unattended      */
    void *Caller;              /*   4: returned in every LibCallbackInfo             */
    int32_t Const158;          /*   8: always 158                                    */
    LibCallback Callback;      /*  12                                                */
    int32_t Trace;             /*  16                                                */
    const char *Password;      /*  20: at most 80 characters                         */
    int32_t Reserved24;        /*  24                                                */
    int32_t Encrypt;           /*  28: encrypt added files with the password         */
    int32_t HiddenFiles;       /*  32: include hidden files                          */
    int32_t Reserved36;        /*  36                                                */
    int32_t Reserved40;        /*  40                                                */
    int32_t NoDirEntries;      /*  44: true unless folder entries are wanted         */
    int32_t Reserved48;        /*  48                                                */
    int32_t Verbose;           /*  52                                                */
    int32_t ConstMinus1At56;   /*  56: always -1                                     */
    int32_t Level;             /*  60: 0 stores, 1 to 9 deflate                      */
    int32_t Reserved64;        /*  64                                                */
    int32_t Reserved68;        /*  68                                                */
    int32_t JunkDirNames;      /*  72: true stores bare names without folder paths   */
    int16_t Recurse;           /*  76: 16-bit boolean, -1 (0xFFFF) for true          */
    int16_t Reserved78;        /*  78                                                */
    int32_t ConstMinus1At80;   /*  80: always -1                                     */
    int32_t ForceDOS;          /*  84: MS-DOS names and attributes                   */
    int32_t Move;              /*  88: delete sources once the archive is in place   */
    int32_t Reserved92;        /*  92                                                */
    int32_t Update;            /*  96: add new files, replace older entries          */
    int32_t Freshen;           /* 100: only replace older existing entries           */
    int32_t Reserved104;       /* 104                                                */
    int32_t ZipTime;           /* 108: archive gets the time of its newest entry     */
    int32_t Reserved112;       /* 112                                                */
    int32_t Reserved116;       /* 116                                                */
    int32_t SpecCount;         /* 120: number of file specifications                 */
    const char *ArchiveName;   /* 124                                                */
} AddRequestHead;

/* The newer layout: 216 bytes on a 32-bit build. */
typedef struct AddRequest {
    AddRequestHead Head;
    const char *TempDir;             /* 128: 0 when no temporary folder is set */
    int32_t Encryption;              /* 132: QVZIP_ENCRYPTION_*, with Head.Encrypt; formerly
                                        Reserved132, so 0 (ZipCrypto) unless set; any other
                                        value is refused */
    int32_t Reserved136;             /* 136 */
    const AddFileSpecSlot *Specs;    /* 140: SpecCount slots                    */
    int32_t Reserved144[17];         /* 144 to 211 */
    int32_t Const7;                  /* 212: always 7 */
} AddRequest;

/* The older layout: 16,520 bytes on a 32-bit build. */
typedef struct AddRequestOld {
    AddRequestHead Head;
    int32_t Const7;                                  /* 128: always 7 */
    const char *Specs[QVZIP_OLD_LAYOUT_SPEC_SLOTS];  /* 132: unused slots 0 */
} AddRequestOld;

/* Offsets 0 to 71, the same in both ExtractRequest layouts. */
typedef struct ExtractRequestHead {
    uintptr_t OwnerWindow;     /*  0 */
    void *Caller;              /*  4 */
    int32_t Const152;          /*  8: always 152                                      */
    LibCallback Callback;      /* 12 */
    int32_t Trace;             /* 16 */
    int32_t Reserved20;        /* 20 */
    const char *Password;      /* 24: at most 80 characters                           */
    int32_t Test;              /* 28: check every entry, write nothing                */
    int32_t Reserved32;        /* 32 */
    int32_t Reserved36;        /* 36 */
    int32_t ConstMinus1At40;   /* 40: always -1                                       */
    int32_t Verbose;           /* 44 */
    int32_t Update;            /* 48 */
    int32_t Freshen;           /* 52 */
    int32_t DirNames;          /* 56: recreate stored folder paths                    */
    int32_t OverWrite;         /* 60: overwrite existing files                        */
    int32_t SpecCount;         /* 64 */
    const char *ArchiveName;   /* 68 */
} ExtractRequestHead;

/* The newer layout: 148 bytes on a 32-bit build. Extraction goes into the
   process's current directory. */
typedef struct ExtractRequest {
    ExtractRequestHead Head;
    const ExtractFileSpecSlot *Specs;  /* 72 */
    int32_t Reserved76[17];            /* 76 to 143 */
    int32_t Const7;                    /* 144: always 7 */
} ExtractRequest;

/* The older layout: 16,464 bytes on a 32-bit build. */
typedef struct ExtractRequestOld {
    ExtractRequestHead Head;
    int32_t Const7;                                  /* 72: always 7 */
    const char *Specs[QVZIP_OLD_LAYOUT_SPEC_SLOTS];  /* 76: unused slots 0 */
} ExtractRequestOld;

/* Every request starts from one of these: all fields zero, the fixed values set.
   The caller then fills in what the operation needs. */
static inline void qvzip_init_add_head(AddRequestHead *head)
{
    memset(head, 0, sizeof *head);
    head->Const158 = QVZIP_ADD_REQUEST_MARK;
    head->ConstMinus1At56 = QVZIP_TRUE;
    head->ConstMinus1At80 = QVZIP_TRUE;
}

static inline void qvzip_init_add_request(AddRequest *request)
{
    memset(request, 0, sizeof *request);
    qvzip_init_add_head(&request->Head);
    request->Const7 = QVZIP_REQUEST_END_MARK;
}

static inline void qvzip_init_add_request_old(AddRequestOld *request)
{
    memset(request, 0, sizeof *request);
    qvzip_init_add_head(&request->Head);
    request->Const7 = QVZIP_REQUEST_END_MARK;
}

static inline void qvzip_init_extract_head(ExtractRequestHead *head)
{
    memset(head, 0, sizeof *head);
    head->Const152 = QVZIP_EXTRACT_REQUEST_MARK;
    head->ConstMinus1At40 = QVZIP_TRUE;
}

static inline void qvzip_init_extract_request(ExtractRequest *request)
{
    memset(request, 0, sizeof *request);
    qvzip_init_extract_head(&request->Head);
    request->Const7 = QVZIP_REQUEST_END_MARK;
}

static inline void qvzip_init_extract_request_old(ExtractRequestOld *request)
{
    memset(request, 0, sizeof *request);
    qvzip_init_extract_head(&request->Head);
    request->Const7 = QVZIP_REQUEST_END_MARK;
}

/* The layouts are a binary interface: a field that moves breaks every library
   built before. The 32-bit offsets are the documented ones; the 64-bit ones are
   what this header has always produced there. */
#ifdef __cplusplus
#define QVZIP_LAYOUT_CHECK(condition) static_assert(condition, #condition)
#else
#define QVZIP_LAYOUT_CHECK(condition) _Static_assert(condition, #condition)
#endif

#if UINTPTR_MAX == 0xffffffffu
QVZIP_LAYOUT_CHECK(offsetof(LibCallbackInfo, Action) == 16);
QVZIP_LAYOUT_CHECK(offsetof(LibCallbackInfo, Text) == 28);
QVZIP_LAYOUT_CHECK(sizeof(AddFileSpecSlot) == 104);
QVZIP_LAYOUT_CHECK(sizeof(ExtractFileSpecSlot) == 72);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, Const158) == 8);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, Password) == 20);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, ConstMinus1At56) == 56);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, Recurse) == 76);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, ConstMinus1At80) == 80);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, SpecCount) == 120);
QVZIP_LAYOUT_CHECK(sizeof(AddRequestHead) == 128);
QVZIP_LAYOUT_CHECK(offsetof(AddRequest, Encryption) == 132);
QVZIP_LAYOUT_CHECK(offsetof(AddRequest, Specs) == 140);
QVZIP_LAYOUT_CHECK(offsetof(AddRequest, Const7) == 212);
QVZIP_LAYOUT_CHECK(sizeof(AddRequest) == 216);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestOld, Const7) == 128);
QVZIP_LAYOUT_CHECK(sizeof(AddRequestOld) == 16520);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequestHead, Const152) == 8);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequestHead, ConstMinus1At40) == 40);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequestHead, OverWrite) == 60);
QVZIP_LAYOUT_CHECK(sizeof(ExtractRequestHead) == 72);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequest, Const7) == 144);
QVZIP_LAYOUT_CHECK(sizeof(ExtractRequest) == 148);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequestOld, Const7) == 72);
QVZIP_LAYOUT_CHECK(sizeof(ExtractRequestOld) == 16464);
#elif UINTPTR_MAX == 0xffffffffffffffffu
QVZIP_LAYOUT_CHECK(offsetof(LibCallbackInfo, Action) == 24);
QVZIP_LAYOUT_CHECK(offsetof(LibCallbackInfo, Text) == 36);
QVZIP_LAYOUT_CHECK(offsetof(LibCallbackInfo, WideNumber) == 552);
QVZIP_LAYOUT_CHECK(sizeof(AddFileSpecSlot) == 112);
QVZIP_LAYOUT_CHECK(sizeof(ExtractFileSpecSlot) == 80);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, Const158) == 16);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, Password) == 40);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, ConstMinus1At56) == 80);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, Recurse) == 100);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, ConstMinus1At80) == 104);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestHead, SpecCount) == 144);
QVZIP_LAYOUT_CHECK(sizeof(AddRequestHead) == 160);
QVZIP_LAYOUT_CHECK(offsetof(AddRequest, Encryption) == 168);
QVZIP_LAYOUT_CHECK(offsetof(AddRequest, Specs) == 176);
QVZIP_LAYOUT_CHECK(offsetof(AddRequest, Const7) == 252);
QVZIP_LAYOUT_CHECK(sizeof(AddRequest) == 256);
QVZIP_LAYOUT_CHECK(offsetof(AddRequestOld, Const7) == 160);
QVZIP_LAYOUT_CHECK(sizeof(AddRequestOld) == 32944);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequestHead, Const152) == 16);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequestHead, ConstMinus1At40) == 60);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequestHead, OverWrite) == 80);
QVZIP_LAYOUT_CHECK(sizeof(ExtractRequestHead) == 96);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequest, Const7) == 172);
QVZIP_LAYOUT_CHECK(sizeof(ExtractRequest) == 176);
QVZIP_LAYOUT_CHECK(offsetof(ExtractRequestOld, Const7) == 96);
QVZIP_LAYOUT_CHECK(sizeof(ExtractRequestOld) == 32880);
#endif

/* Entry points, looked up by name at run time. The Exec functions take a pointer
   to the layout the library's version selects and return the number of files
   processed. */
typedef int32_t (*GetZipDllVersionFn)(void);
typedef int32_t (*ZipDllExecFn)(void *request);
typedef int32_t (*GetUnzDllVersionFn)(void);
typedef int32_t (*UnzDllExecFn)(void *request);

#ifdef __cplusplus
}
#endif
