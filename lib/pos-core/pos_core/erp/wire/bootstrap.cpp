/*
 * Binds the bootstrap and its member records to the generic readers in `de`. The reading rules
 * stay in each record's own field table, so a changed key or strictness belongs there and not in
 * these bodies. Functions that take a value go through `de::record`; those that take text go
 * through `de::record_text`, which can still see a key given twice. Both hand back either a whole
 * record or the failure message, passed on as it came.
 */
#include "pos_core/erp/wire/bootstrap.hpp"

namespace pos_core::erp::wire {

json::ReadResult<Bootstrap> read_bootstrap(const json::Value& v) { return de::record<Bootstrap>(v); }

json::ReadResult<Bootstrap> read_bootstrap_text(std::string_view text) {
  return de::record_text<Bootstrap>(text);
}

json::ReadResult<BootstrapProfile> BootstrapProfile::deserialize(const json::Value& v) {
  return de::record<BootstrapProfile>(v);
}

json::ReadResult<BootstrapCompany> BootstrapCompany::deserialize(const json::Value& v) {
  return de::record<BootstrapCompany>(v);
}
json::ReadResult<BootstrapCompany> BootstrapCompany::deserialize_text(std::string_view text) {
  return de::record_text<BootstrapCompany>(text);
}

json::ReadResult<BootstrapCurrency> BootstrapCurrency::deserialize(const json::Value& v) {
  return de::record<BootstrapCurrency>(v);
}
json::ReadResult<BootstrapCurrency> BootstrapCurrency::deserialize_text(std::string_view text) {
  return de::record_text<BootstrapCurrency>(text);
}

json::ReadResult<BootstrapPayment> BootstrapPayment::deserialize(const json::Value& v) {
  return de::record<BootstrapPayment>(v);
}
json::ReadResult<BootstrapPaymentTerminal> BootstrapPaymentTerminal::deserialize(const json::Value& v) {
  return de::record<BootstrapPaymentTerminal>(v);
}

json::ReadResult<BootstrapTax> BootstrapTax::deserialize(const json::Value& v) {
  return de::record<BootstrapTax>(v);
}
json::ReadResult<BootstrapTemplateTax> BootstrapTemplateTax::deserialize(const json::Value& v) {
  return de::record<BootstrapTemplateTax>(v);
}
json::ReadResult<BootstrapTaxTemplate> BootstrapTaxTemplate::deserialize(const json::Value& v) {
  return de::record<BootstrapTaxTemplate>(v);
}
json::ReadResult<ItemTaxTemplate> ItemTaxTemplate::deserialize(const json::Value& v) {
  return de::record<ItemTaxTemplate>(v);
}
json::ReadResult<ItemTaxTemplateRow> ItemTaxTemplateRow::deserialize(const json::Value& v) {
  return de::record<ItemTaxTemplateRow>(v);
}

json::ReadResult<BootstrapDenomination> BootstrapDenomination::deserialize(const json::Value& v) {
  return de::record<BootstrapDenomination>(v);
}
json::ReadResult<BootstrapPhoneCode> BootstrapPhoneCode::deserialize(const json::Value& v) {
  return de::record<BootstrapPhoneCode>(v);
}

// Searches `other` alone; the row's named fields are not consulted. A null pointer means the key
// is absent, while a key sent as JSON null gives a pointer to a null value, so callers must tell
// the two apart. The pointer refers into this row and must not be used after the row is gone or
// its entry is removed.
const json::Value* PosProfileRow::find(std::string_view key) const {
  auto it = other.find(key);
  return it == other.end() ? nullptr : &it->second;
}

json::ReadResult<PosProfileRow> PosProfileRow::deserialize(const json::Value& v) {
  return de::record<PosProfileRow>(v);
}

}  // namespace pos_core::erp::wire
