/*
 * Converts between CP932 bytes and Qt strings, and gives the system's port list with each friendly
 * name turned from UTF-8 into CP932; the port names are left as the list gives them.
 */
#include "shell/qt/reception/PortEnumeration.h"

#include "core/reception/SystemPorts.h"
#include "core/text/Cp932.h"
#include "core/text/Cp932Utf8.h"

QString Cp932ToQString(std::string_view text) {
    QString result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t codePoint = 0;
        const std::size_t length = cp932::DecodeChar(text, pos, codePoint);
        if (codePoint != 0) {
            result.append(QString::fromUcs4(&codePoint, 1));
        } else if (static_cast<unsigned char>(text[pos]) >= 0x80) {
            result.append(QLatin1Char('?'));
        }
        pos += length;
    }
    return result;
}

std::string QStringToCp932(const QString& text) {
    return cp932::FromUtf8(text.toUtf8().toStdString());
}

std::vector<EnumeratedPort> EnumerateSerialPorts() {
    std::vector<EnumeratedPort> ports = EnumerateSystemPorts();
    for (EnumeratedPort& port : ports) {
        port.friendlyName = cp932::FromUtf8(port.friendlyName);
    }
    return ports;
}
