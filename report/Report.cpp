// Placeholder until the report is built; see report/Report.h.
#include "app/RunContext.h"
#include "report/Report.h"

namespace vantorell {

void WriteReport(RunContext&) {}

}  // namespace vantorell
