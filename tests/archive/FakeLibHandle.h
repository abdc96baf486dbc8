#pragma once

// Shared by the binding tests: a stand-in library held loaded by the test itself,
// and a look at what the process has mapped.
#include "FakeLibRecord.h"
#include "ZipMstr.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QtTest>

#include <dlfcn.h>

namespace qvzip::test {

inline QString fakeDir(const QString &variant)
{
    return QStringLiteral(QVZIP_FAKE_LIB_DIR "/") + variant;
}

// Holds a stand-in library loaded for the test's length (dlopen's own reference, not
// shared with the component's QLibrary), so what it recorded outlives the
// component's unloading.
class FakeLib {
public:
    FakeLib(const QString &variant, const char *kind)
    {
        const QByteArray path = QFile::encodeName(fakeDir(variant) + "/lib" + kind + "dll.so");
        m_handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            qFatal("cannot load %s: %s", path.constData(), dlerror());
        m_record = reinterpret_cast<FakeLibRecordedFn>(dlsym(m_handle, "FakeLibRecorded"))();
        *m_record = FakeRecord{};
        m_setScript = reinterpret_cast<FakeLibSetScriptFn>(dlsym(m_handle, "FakeLibSetScript"));
        m_setScript("");
    }
    ~FakeLib()
    {
        m_setScript("");
        dlclose(m_handle);
    }
    FakeLib(const FakeLib &) = delete;
    FakeLib &operator=(const FakeLib &) = delete;
    FakeRecord &record() { return *m_record; }
    void script(const char *text) { m_setScript(text); }
    QList<int> answers() const
    {
        QList<int> list;
        for (int i = 0; i < m_record->answerCount; ++i)
            list << m_record->answers[i];
        return list;
    }

private:
    void *m_handle = nullptr;
    FakeRecord *m_record = nullptr;
    FakeLibSetScriptFn m_setScript = nullptr;
};

// An archive with nothing in it: Extract needs the file to exist.
inline bool writeEmptyArchive(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) == 22;
}

// The component set up to run the stand-in `variant` on `archive` with two specs.
inline void useStandIn(TZipMaster &zm, const QString &variant, const QString &archive)
{
    zm.setUnattended(true);
    zm.setDLLDirectory(fakeDir(variant));
    zm.setZipFilename(archive);
    zm.setFSpecArgs({"/data/one.txt", "/data/two/*.c"});
}

inline bool mapped(const QString &path)
{
    QFile maps("/proc/self/maps");
    maps.open(QIODevice::ReadOnly);
    return maps.readAll().contains(QFile::encodeName(path));
}

struct Progress {
    ProgressType kind;
    QString name;
    qint64 size;
    bool operator==(const Progress &o) const { return kind == o.kind && name == o.name && size == o.size; }
};

}  // namespace qvzip::test


namespace QTest {
template <> inline char *toString(const qvzip::test::Progress &p)
{
    return qstrdup(QString("(%1,%2,%3)").arg(int(p.kind)).arg(p.name).arg(p.size).toUtf8().constData());
}
}  // namespace QTest
