/*
 * Symbols are exported when building the library and imported when using it.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(KVTELEPHONY_LIBRARY)
#define KVTELEPHONY_EXPORT Q_DECL_EXPORT
#else
#define KVTELEPHONY_EXPORT Q_DECL_IMPORT
#endif
