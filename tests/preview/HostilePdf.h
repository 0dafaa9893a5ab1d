#pragma once

#include <QByteArray>
#include <QList>

namespace qvtest {

// A small PDF (about 2.5 kB) whose first page never finishes drawing: the page draws form
// F8 ten times, each form F(n) draws F(n-1) ten times, and F0 fills a square, so a
// renderer fills 10^9 squares. Offsets in the cross-reference table are exact, so a
// reader takes the file as well-formed.
inline QByteArray hostilePdf(int levels = 9, int fanOut = 10)
{
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const int firstForm = 5; // objects 5 ... 5 + levels - 1 are F0 ... F(levels-1)
    const QByteArray top = "F" + QByteArray::number(levels - 1);
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /" + top + " "
                   + QByteArray::number(firstForm + levels - 1) + " 0 R >> >> /Contents 4 0 R >>";
    auto stream = [](const QByteArray &dict, const QByteArray &body) {
        return "<< " + dict + " /Length " + QByteArray::number(body.size()) + " >>\nstream\n" + body + "\nendstream";
    };
    QByteArray page;
    for (int i = 0; i < fanOut; ++i)
        page += "/" + top + " Do\n";
    objects << stream({}, page);
    for (int n = 0; n < levels; ++n) {
        QByteArray body;
        QByteArray resources;
        if (n == 0) {
            body = "0 0 1 rg 10 10 50 50 re f";
        } else {
            const QByteArray inner = "F" + QByteArray::number(n - 1);
            for (int i = 0; i < fanOut; ++i)
                body += "/" + inner + " Do\n";
            resources = " /Resources << /XObject << /" + inner + " " + QByteArray::number(firstForm + n - 1) + " 0 R >> >>";
        }
        objects << stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]" + resources, body);
    }

    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace qvtest
