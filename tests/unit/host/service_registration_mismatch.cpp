// Compiled by the test host_service_registration_checks_the_signature, which
// passes only when the compiler refuses this file with the table's message:
// a settings writer whose data argument is a host string (the reader's
// shape) must not be offered as 20/47.
#include "core/service_table.h"

namespace {
int WriteWithTheReadersShape(const PhWChar*, const PhWChar*, PhWideString) { return 1; }
}  // namespace

void RegisterTheWrongWriter(ServiceTable& table) {
  table.Add<PhSvc_20_47>(20, 47, &WriteWithTheReadersShape);
}
