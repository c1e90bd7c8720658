#pragma once

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

namespace quorvane {

// The program's own text is 8-bit, in the locale's encoding (UTF-8 on current systems); file
// names keep their bytes whatever the locale.
inline QString ToQString(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToText(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// File names are bytes to the system; these keep them exactly, whatever they hold.
inline QString PathToQString(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

inline std::string QStringToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace quorvane
