#include "barcode_symbol.h"

#include <zint.h>

#include <memory>

namespace {

// QR codes hold at most 7089 digits; longer data is refused before it reaches the encoder.
constexpr qsizetype maxSymbolData = 7089;

struct SymbolDeleter {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

bool moduleIsSet(const zint_symbol& symbol, int row, int column) {
    return (symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

QImage modulesOf(const zint_symbol& symbol, int rows) {
    QImage image(symbol.width, rows, QImage::Format_Grayscale8);
    for (int row = 0; row < rows; ++row) {
        uchar* line = image.scanLine(row);
        for (int column = 0; column < symbol.width; ++column)
            line[column] = moduleIsSet(symbol, row, column) ? 0 : 255;
    }
    return image;
}

// GS k system → zint symbology; the systems of 0–6 and 65–71 are the same barcodes.
int symbologyFor(int system, qsizetype length) {
    switch (system < 65 ? system + 65 : system) {
    case 65:
        return length == 12 ? BARCODE_UPCA_CHK : BARCODE_UPCA;
    case 66:
        return length == 8 ? BARCODE_UPCE_CHK : BARCODE_UPCE;
    case 67:
        return length == 13 ? BARCODE_EANX_CHK : BARCODE_EANX;
    case 68:
        return length == 8 ? BARCODE_EANX_CHK : BARCODE_EANX;
    case 69:
        return BARCODE_CODE39;
    case 70:
        return BARCODE_C25INTER;
    case 71:
        return BARCODE_CODABAR;
    case 72:
        return BARCODE_CODE93;
    case 73:
        return BARCODE_CODE128;
    default:
        return 0;
    }
}

// CODE128 data on the wire starts with a code set ("{A", "{B", "{C") and may switch sets; in set C every
// byte is a pair of digits. The barcode library chooses sets itself, so only the characters are kept.
QByteArray code128Characters(const QByteArray& data) {
    QByteArray characters;
    char set = 'B';
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char byte = data.at(i);
        if (byte == '{' && i + 1 < data.size()) {
            const char next = data.at(++i);
            if (next == 'A' || next == 'B' || next == 'C')
                set = next;
            else if (next == '{')
                characters += '{';
            continue; // function characters (FNC1–4, shift) have no text
        }
        if (set == 'C')
            characters += QByteArray::number(uchar(byte) % 100).rightJustified(2, '0');
        else
            characters += byte;
    }
    return characters;
}

} // namespace

std::optional<BarcodeSymbol> BarcodeSymbol::linear(int system, const QByteArray& data) {
    QByteArray characters =
        symbologyFor(system, data.size()) == BARCODE_CODE128 ? code128Characters(data) : data;
    const int symbology = symbologyFor(system, characters.size());
    if (symbology == 0 || characters.isEmpty() || characters.size() > 255)
        return std::nullopt;
    if (symbology == BARCODE_CODE39 && characters.startsWith('*') && characters.endsWith('*') &&
        characters.size() >= 2)
        characters = characters.mid(1, characters.size() - 2);
    Symbol symbol(ZBarcode_Create());
    symbol->symbology = symbology;
    symbol->input_mode = DATA_MODE;
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(characters.constData()),
                        int(characters.size())) >= ZINT_ERROR ||
        symbol->width <= 0 || symbol->rows <= 0)
        return std::nullopt;
    BarcodeSymbol barcode;
    // The bars are the first row; taller symbols of this kind repeat it.
    barcode.m_modules = modulesOf(*symbol, 1);
    barcode.m_hriText = QString::fromLatin1(characters);
    return barcode;
}

std::optional<BarcodeSymbol> BarcodeSymbol::qrCode(const QByteArray& data, int errorCorrection) {
    if (data.isEmpty() || data.size() > maxSymbolData)
        return std::nullopt;
    Symbol symbol(ZBarcode_Create());
    symbol->symbology = BARCODE_QRCODE;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = qBound(48, errorCorrection, 51) - 47; // 1 (L) to 4 (H)
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                        int(data.size())) >= ZINT_ERROR ||
        symbol->width <= 0 || symbol->rows <= 0)
        return std::nullopt;
    BarcodeSymbol qr;
    qr.m_modules = modulesOf(*symbol, symbol->rows);
    return qr;
}
