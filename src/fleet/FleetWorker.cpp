#include "FleetWorker.h"

namespace kvl {

TFleetWorker::~TFleetWorker() {
  Stop();
  Finish();
}

void TFleetWorker::Start(std::function<void(const std::atomic<bool>& cancel)> work) {
  Finish();
  FCancel = false;
  FThread = std::thread([this, work = std::move(work)] { work(FCancel); });
}

void TFleetWorker::Stop() {
  FCancel = true;
}

void TFleetWorker::Finish() {
  if (FThread.joinable()) FThread.join();
}

}  // namespace kvl
