// Planted: a service that uses the data receive timer of the application.
#include "measure/Timers.h"
