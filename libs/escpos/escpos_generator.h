#pragma once

#include "capability_profile.h"
#include "line_style.h"
#include "paper_size.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Builds ESC/POS byte sequences for one job on 58 mm or 80 mm paper. Supported:
// - text lines with a style (alignment, font A/B, width and height 1–8, bold, reverse, underline), written in
//   Latin-1 (see Latin1Encoder);
// - empty lines, paper feed (ESC d n) and a full cut after five line feeds (GS V 0);
// - a global code table chosen by encoding name from the capability profile, selected on every text line.
// Every call returns the bytes it made and writes nothing anywhere. The generator remembers the style of the
// previous line and emits only the changes, so a new generator is needed for every job.
class EscPosGenerator {
public:
    EscPosGenerator(PaperSize paper, CapabilityProfile profile);

    PaperSize paperSize() const { return m_paper; }
    const CapabilityProfile& profile() const { return m_profile; }
    // Characters per line at width 1 on this paper.
    int columns(TextFont font = TextFont::a) const;

    // ESC t n for the profile's code page of that encoding; every later text line selects it again.
    // Throws EscPosError when the profile has no such code page.
    QByteArray setGlobalCodeTable(const QString& encoding);

    // One line: style changes, text, line feed. Throws EscPosError for a character that cannot be printed or
    // a size outside 1–8, and then leaves the generator's state as it was.
    QByteArray text(const QString& text, const LineStyle& style = {});
    QByteArray emptyLines(int count) const;
    // ESC d n: prints the buffer and feeds n lines (0–255).
    QByteArray feed(int lines) const;
    QByteArray cut() const;

private:
    PaperSize m_paper;
    CapabilityProfile m_profile;
    std::optional<int> m_codeTable;
    // The printer's state after the previous line. No font is chosen until the first line.
    TextAlign m_align = TextAlign::left;
    std::optional<TextFont> m_font;
    int m_width = 1;
    int m_height = 1;
    bool m_bold = false;
    bool m_reverse = false;
    bool m_underline = false;
};
