/*
 * Writes one site report in two forms, PDF and HTML. WriteReports() checks the site, renders the
 * map once and takes one time stamp, then hands the same data to both writers, so the two files
 * agree. The writers share the page text from SiteReportHtml() and differ in the map: inline SVG
 * for HTML, a raster picture for PDF. Errors travel up as text, with an empty string meaning
 * success.
 */
#include "ReportWriter.h"

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>

#include "site/SiteCheck.h"
#include "site/SiteReport.h"
#include "site/StreamMap.h"

namespace kvl {

namespace {

// The map as a picture of at most this many pixels on its longer side.
constexpr int kMapPictureSide = 2400;
// The name links the image tag in the PDF's HTML to the picture added to the document, so both
// places have to use this constant.
const QString kMapResource = QStringLiteral("kvl-map.png");

// Returns "" on success. The error is looked at again after close(), because QFile buffers its
// writes and a full disk may show only when the buffer is flushed.
QString Written(QFile& file, const QByteArray& bytes) {
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file.errorString();
  if (file.write(bytes) != bytes.size()) return file.errorString();
  file.close();
  return file.error() == QFileDevice::NoError ? QString() : file.errorString();
}

QString WriteHtml(const std::vector<TScanRow>& rows, const TSiteCheck& check,
                  const std::string& svg, const std::string& madeAt, const QString& path) {
  const std::string html = SiteReportHtml(rows, {&check, InlineSvg(svg), madeAt});
  QFile file(path);
  return Written(file, QByteArray::fromStdString(html));
}

QString WritePdf(const std::vector<TScanRow>& rows, const TSiteCheck& check, const std::string& svg,
                 const std::string& madeAt, const QString& path) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(150);
  writer.setTitle(QStringLiteral("Отчёт об объекте"));
  writer.setCreator(QStringLiteral("kvl-fleet"));

  // The map fits the width of a page and at most its height.
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  QSizeF size = renderer.defaultSize();
  // Scales up as well as down, keeping the proportions: a drawing of 1200 by 600 becomes 2400 by
  // 1200.
  size.scale(kMapPictureSide, kMapPictureSide, Qt::KeepAspectRatio);
  // At least one pixel each way, since an image of zero size is null and cannot be painted on.
  QImage picture(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, and the map need not cover all of them.
  picture.fill(Qt::white);
  {
    // The block ends the painter before the picture is used.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  const QSizeF page = writer.pageLayout().paintRectPixels(writer.resolution()).size();
  QSizeF shown = picture.size();
  // Fitted in both directions with a margin, so that a tall map does not run over the end of a
  // page.
  shown.scale(page.width() * 0.95, page.height() * 0.85, Qt::KeepAspectRatio);

  QTextDocument document;
  document.setPageSize(page);
  document.addResource(QTextDocument::ImageResource, QUrl(kMapResource), picture);
  const std::string image = "<img src=\"" + kMapResource.toStdString() + "\" width=\"" +
                            std::to_string(static_cast<int>(shown.width())) + "\" height=\"" +
                            std::to_string(static_cast<int>(shown.height())) + "\">";
  document.setHtml(QString::fromStdString(SiteReportHtml(rows, {&check, image, madeAt})));
  document.print(&writer);
  // print() returns no result, so success is judged by the file: a missing or empty one counts as
  // a failure.
  QFile written(path);
  if (!written.exists() || written.size() == 0) return QStringLiteral("PDF не записан");
  return {};
}

}  // namespace

// A map that cannot be rendered stops everything before a file is touched. The PDF is written
// first: if it fails, no HTML is written, and if the HTML fails, the PDF stays on disk.
QString WriteReports(const std::vector<TScanRow>& rows, const QString& pdfPath,
                     const QString& htmlPath) {
  const TSite site = BuildSite(rows);
  const TSiteCheck check = CheckSite(site);
  const TMapRender map = RenderSiteMap(site, check);
  if (!map.Ok()) return QString::fromStdString(map.error);
  const std::string madeAt = ReportTimeNow();
  if (QString error = WritePdf(rows, check, map.svg, madeAt, pdfPath); !error.isEmpty()) {
    return error;
  }
  return WriteHtml(rows, check, map.svg, madeAt, htmlPath);
}

}  // namespace kvl
