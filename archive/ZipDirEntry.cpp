#include "ZipDirEntry.h"

#include "MethodNames.h"

namespace qvzip {

QString ZipMethodName(quint16 method)
{
    const std::string_view name = zipformat::methodName(method);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

}  // namespace qvzip
