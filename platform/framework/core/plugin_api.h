/* The plug-in interface shared by the program (the host) and its plug-in libraries.
 *
 * A plug-in exports one function, named by PORTULAN_PLUGIN_ENTRY_NAME, of type
 * PortulanPluginEntryFunction. The host calls it once after loading the library and
 * hands it a resolver. Through the resolver the plug-in finds the host's services by
 * name (the PORTULAN_NAME_* texts below); it casts each answer to the matching
 * function type. The resolver answers NULL for a name it does not know.
 *
 * Global methods are published with PortulanMethodDefinition records. The host finds
 * a method by its exact declaration text and calls its function with the C types
 * that the declaration names:
 *   Boolean -> bool, Integer -> int32_t, String -> PortulanString*.
 * A String result is a new string owned by the caller (one reference), or NULL for
 * the empty text.
 *
 * Nothing may unwind across this interface: every function on either side returns
 * normally.
 */
#ifndef PORTULAN_PLATFORM_FRAMEWORK_CORE_PLUGIN_API_H
#define PORTULAN_PLATFORM_FRAMEWORK_CORE_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A reference-counted byte string of the host; opaque to plug-ins. */
typedef struct PortulanString PortulanString;

/* Any function address. Cast it back to its real type before calling it. */
typedef void (*PortulanFunction)(void);

/* Name text -> function address, or NULL. */
typedef PortulanFunction (*PortulanResolver)(const char* name);

/* The exported entry point of a plug-in. */
typedef void (*PortulanPluginEntryFunction)(PortulanResolver resolver);
#define PORTULAN_PLUGIN_ENTRY_NAME "PortulanPluginMain"

/* One global method of a plug-in. */
typedef struct PortulanMethodDefinition {
  PortulanFunction function; /* implements the method */
  PortulanFunction setter;   /* NULL unless the method has a setter */
  const char* declaration;   /* e.g. "Name(Arg as Boolean) as String" */
} PortulanMethodDefinition;

/* The names the resolver answers, with the type of each answer. */

/* A new string holding a copy of `length` bytes, or NULL when it cannot be made.
 * The caller owns one reference. */
#define PORTULAN_NAME_BUILD_STRING "PortulanBuildString"
typedef PortulanString* (*PortulanBuildStringFunction)(const char* bytes, size_t length);

/* Gives up one reference; the string is freed with its last one. NULL is ignored. */
#define PORTULAN_NAME_UNLOCK_STRING "PortulanUnlockString"
typedef void (*PortulanUnlockStringFunction)(PortulanString* string);

/* Declares which version of this interface the plug-in was written for. */
#define PORTULAN_NAME_REGISTER_VERSION "PortulanRegisterPluginVersion"
typedef void (*PortulanRegisterVersionFunction)(int32_t version);

/* Publishes one global method. The host copies the record; it may be called only
 * from within the entry point. */
#define PORTULAN_NAME_REGISTER_METHOD "PortulanRegisterMethod"
typedef void (*PortulanRegisterMethodFunction)(const PortulanMethodDefinition* definition);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PORTULAN_PLATFORM_FRAMEWORK_CORE_PLUGIN_API_H */
