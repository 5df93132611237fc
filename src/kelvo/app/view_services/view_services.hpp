#pragma once

// Every view service of the desktop pages, with their shared contracts.
#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/app/view_services/analysis_messages.hpp"
#include "kelvo/app/view_services/analysis_view_service.hpp"
#include "kelvo/app/view_services/categories_view_service.hpp"
#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/app/view_services/reconciliation_view_service.hpp"
#include "kelvo/app/view_services/recurring_view_service.hpp"
#include "kelvo/app/view_services/reports_view_service.hpp"
#include "kelvo/app/view_services/reports_view_state.hpp"
#include "kelvo/app/view_services/savings_goals_view_service.hpp"
#include "kelvo/app/view_services/settings_view_service.hpp"
#include "kelvo/app/view_services/tags_view_service.hpp"
#include "kelvo/app/view_services/transactions_view_service.hpp"
