// Ready models of the supplies and testers that the station identifies. Each
// is a table of query answers; commands are accepted without answer.
#include <utility>
#include <vector>

#include "testkit/gpib_sim.h"

namespace testkit {

namespace {

struct ModelTable {
  GpibModel model;
  const char* identity;
  std::vector<std::pair<const char*, const char*>> answers;
};

const std::vector<ModelTable>& Models() {
  static const std::vector<ModelTable> models = {
      {GpibModel::E3632A, "HEWLETT-PACKARD,E3632A,0,1.4-5.0-1.0", {{"MEAS:CURR?", "+1.20000000E-01"}}},
      {GpibModel::Hp66311B, "HEWLETT-PACKARD,66311B,0,A.00.05", {{"MEAS:CURR?", "+1.200000E-01"}}},
      {GpibModel::UnknownSupply, "HEWLETT-PACKARD,E3631A,0,2.1-5.0-1.0", {{"MEAS:CURR?", "+1.20000000E-01"}}},
      {GpibModel::Agilent8960,
       "Agilent Technologies,8960 Series 10 E5515C,GB44051234,A.07.15",
       {{"SYST:APPL:NAME?", "\"GSM Mobile Test\""}, {"*OPC?", "1"}}},
      {GpibModel::Agilent8960FastSwitch,
       "Agilent Technologies,8960 Series 10 E5515C,GB44051234,A.07.15",
       {{"SYST:APPL:NAME?", "\"Fast Switch Test App\""}, {"*OPC?", "1"}}},
      {GpibModel::RsCmu200, "Rohde&Schwarz,CMU 200,834567/012,V5.10", {{"*OPC?", "1"}}},
      {GpibModel::RsCmw, "Rohde&Schwarz,CMW,1201.0002K50/101234,3.2.50", {{"*OPC?", "1"}}},
  };
  return models;
}

const ModelTable& TableOf(GpibModel model) {
  for (const ModelTable& table : Models())
    if (table.model == model) return table;
  return Models().front();
}

}  // namespace

std::string_view IdentityOf(GpibModel model) { return TableOf(model).identity; }

void ApplyModel(GpibSim& sim, GpibModel model) {
  const ModelTable& table = TableOf(model);
  sim.On("*IDN?", {table.identity});
  for (const auto& [query, answer] : table.answers) sim.On(query, {answer});
}

}  // namespace testkit
