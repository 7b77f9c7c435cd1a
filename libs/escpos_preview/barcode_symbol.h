#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The modules of one barcode or QR code as the zint library encodes them: one pixel per module, black for
// a bar or a dark module, white otherwise.
class BarcodeSymbol {
public:
    // ESC/POS barcode systems of GS k (0–6 and 65–73); none for another system or data the symbology
    // rejects. hriText is the text printed under or over the bars.
    static std::optional<BarcodeSymbol> linear(int system, const QByteArray& data);
    // errorCorrection is the GS ( k value: 48 (L), 49 (M), 50 (Q) or 51 (H).
    static std::optional<BarcodeSymbol> qrCode(const QByteArray& data, int errorCorrection);

    const QImage& modules() const { return m_modules; }
    const QString& hriText() const { return m_hriText; }

private:
    QImage m_modules;
    QString m_hriText;
};
