#pragma once
#include <QByteArray>
#include <QString>

namespace torvel::binhex {

// BinHex 4.0 (the "mac-binhex40" transfer encoding): the data fork of one file,
// with its name, run-length packed, CRC-checked and written in 64-character lines.

// Encodes data as a BinHex 4.0 text named name; lines end in CR LF.
QByteArray Encode(const QByteArray& data, const QString& name);

// Finds the BinHex text inside text (anything before the first line that begins
// with ':' is skipped) and returns the data fork. On any fault (no BinHex text,
// a character outside the alphabet, a length past the end, a CRC mismatch) it
// returns false and leaves a reason in *error.
bool Decode(const QByteArray& text, QByteArray* data, QString* name = nullptr,
            QString* error = nullptr);

// CRC-16 as BinHex computes it (polynomial 0x1021, start value 0).
quint16 Crc(const QByteArray& bytes, quint16 crc = 0);

}  // namespace torvel::binhex
