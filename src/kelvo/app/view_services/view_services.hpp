#pragma once

// Every view service of the desktop pages, with their shared contracts.
#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/app/view_services/planning_view_services.hpp"
#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/app/view_services/reconciliation_view_service.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
