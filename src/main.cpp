#include "HttpExchange.h"
#include "KvlApplication.h"
#include "MainUnit.h"

int main(int argc, char* argv[]) {
  TApplication application(argc, argv);
  const kvl::THttpLibrary httpLibrary;
  TMainForm mainForm;
  mainForm.show();
  return application.exec();
}
