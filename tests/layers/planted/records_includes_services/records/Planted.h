// Planted: a record header that uses a service.
#pragma once
#include "services/ServiceFrame.h"
