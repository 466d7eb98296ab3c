/*
 * Shows an SVG map in a graphics view and finds the units on it. ShowMap() replaces the renderer,
 * the scene item and the list of addresses together. Unit positions are not stored: UnitRect()
 * asks the renderer for the element whose id MapUnitId() gives, and both clicking and centring
 * build on it. Zoom lives only in the view's transform, so a new map keeps the zoom of the one
 * before.
 */
#include "StreamMapView.h"

#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QMouseEvent>
#include <QSvgRenderer>
#include <QWheelEvent>

#include "site/StreamMap.h"

namespace kvl {

namespace {

constexpr double kZoomStep = 1.2;
constexpr double kMinZoom = 0.02;
constexpr double kMaxZoom = 8.0;

}  // namespace

TStreamMapView::TStreamMapView(QWidget* parent) : QGraphicsView(parent) {
  setObjectName(QStringLiteral("StreamMap"));
  setScene(new QGraphicsScene(this));
  setDragMode(QGraphicsView::ScrollHandDrag);
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  setBackgroundBrush(Qt::white);
}

TStreamMapView::~TStreamMapView() {
  // The item draws with the renderer: it goes first.
  scene()->clear();
}

// The order matters: the old item draws with the old renderer, so the scene is cleared before
// FRenderer is replaced or reset.
bool TStreamMapView::ShowMap(const std::string& svg, std::vector<std::string> devices) {
  scene()->clear();
  // clear() has deleted the item, so the pointer must not be kept.
  FItem = nullptr;
  FDevices.clear();
  auto renderer = std::make_unique<QSvgRenderer>(QByteArray::fromStdString(svg));
  if (svg.empty() || !renderer->isValid()) {
    FRenderer.reset();
    return false;
  }
  FRenderer = std::move(renderer);
  FItem = new QGraphicsSvgItem;
  FItem->setSharedRenderer(FRenderer.get());
  scene()->addItem(FItem);
  // Set explicitly, because a scene left to track its items by itself grows but does not shrink
  // for a smaller map.
  scene()->setSceneRect(FItem->boundingRect());
  FDevices = std::move(devices);
  return true;
}

QRectF TStreamMapView::UnitRect(const std::string& device) const {
  if (!FRenderer) return {};
  const QString id = QString::fromStdString(MapUnitId(device));
  if (!FRenderer->elementExists(id)) return {};
  // The bounds do not include the transforms of the groups around the element, so these are
  // applied here. The item lies at the scene's origin, which makes the result a scene rectangle.
  return FRenderer->transformForElement(id).mapRect(FRenderer->boundsOnElement(id));
}

// Tries the units in the order given to ShowMap(); the first whose rectangle holds the point wins.
std::string TStreamMapView::UnitAt(const QPoint& viewPoint) const {
  const QPointF at = mapToScene(viewPoint);
  for (const std::string& device : FDevices) {
    if (UnitRect(device).contains(at)) return device;
  }
  return {};
}

bool TStreamMapView::CenterOnUnit(const std::string& device) {
  const QRectF rect = UnitRect(device);
  if (rect.isEmpty()) return false;
  centerOn(rect.center());
  return true;
}

void TStreamMapView::ZoomBy(double factor) {
  const double next = Zoom() * factor;
  // A step past a limit is refused whole, not cut to fit: at a zoom of 7.0 a step of 1.2 would
  // give 8.4, so the zoom stays 7.0.
  if (next < kMinZoom || next > kMaxZoom) return;
  scale(factor, factor);
}

double TStreamMapView::Zoom() const {
  // The horizontal scale is enough, since ZoomBy() scales both directions alike.
  return transform().m11();
}

void TStreamMapView::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y();
  // A purely horizontal scroll has no vertical part and must not be taken for zooming out.
  if (steps == 0) return;
  ZoomBy(steps > 0 ? kZoomStep : 1.0 / kZoomStep);
  event->accept();
}

void TStreamMapView::mousePressEvent(QMouseEvent* event) {
  FPressAt = event->pos();
  QGraphicsView::mousePressEvent(event);
}

// The base class goes first so that it can end its hand drag. The distance adds both directions: a
// move of 3 right and 2 down makes 5 and counts as a drag.
void TStreamMapView::mouseReleaseEvent(QMouseEvent* event) {
  QGraphicsView::mouseReleaseEvent(event);
  // A drag pans; only a click that stayed put picks a unit.
  if (event->button() != Qt::LeftButton || (event->pos() - FPressAt).manhattanLength() > 4) return;
  const std::string device = UnitAt(event->pos());
  if (!device.empty()) emit UnitClicked(QString::fromStdString(device));
}

}  // namespace kvl
