#pragma once

#include <QGraphicsView>
#include <QString>
#include <memory>
#include <string>
#include <vector>

class QGraphicsSvgItem;
class QSvgRenderer;

namespace kvl {

// The stream map of the site, drawn from its SVG: the wheel zooms (around
// the pointer), dragging pans, and a click on a unit reports its address.
class TStreamMapView : public QGraphicsView {
  Q_OBJECT

 public:
  explicit TStreamMapView(QWidget* parent = nullptr);
  ~TStreamMapView() override;

  // Shows the map; `devices` are the units it holds, by address. An empty
  // or unreadable SVG shows nothing and returns false.
  bool ShowMap(const std::string& svg, std::vector<std::string> devices);
  // The unit at a point of the view, "" when none.
  std::string UnitAt(const QPoint& viewPoint) const;
  // The view's centre on the unit's node; false when it is not on the map.
  bool CenterOnUnit(const std::string& device);
  // The scene rectangle of the unit's node, empty when it is not on the map.
  QRectF UnitRect(const std::string& device) const;
  void ZoomBy(double factor);
  double Zoom() const;

 signals:
  void UnitClicked(const QString& device);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<QSvgRenderer> FRenderer;
  QGraphicsSvgItem* FItem = nullptr;
  std::vector<std::string> FDevices;
  QPoint FPressAt;
};

}  // namespace kvl
