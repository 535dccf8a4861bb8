// The arithmetic of a sale in one include: pricing and taxes, split lines and
// bill-discount spreading (domain/pricing.hpp), and payments
// (domain/payments.hpp). Everything is in namespace pos_core::domain.
#pragma once

#include "pos_core/domain/payments.hpp"
#include "pos_core/domain/pricing.hpp"
