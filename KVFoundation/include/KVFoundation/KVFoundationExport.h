/*
 * KVFOUNDATION_EXPORT marks symbols exported when KVFOUNDATION_LIBRARY is defined, otherwise
 * imported.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(KVFOUNDATION_LIBRARY)
#define KVFOUNDATION_EXPORT Q_DECL_EXPORT
#else
#define KVFOUNDATION_EXPORT Q_DECL_IMPORT
#endif
