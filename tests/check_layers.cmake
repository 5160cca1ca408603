# Fails when platform-free code includes GTK or WebKit (the libraries are also built without
# them on their include path, so such an include would not compile either).
file(GLOB_RECURSE sources "${ROOT}/src/core/*" "${ROOT}/src/bridge/*" "${ROOT}/src/server/*")
foreach(source ${sources})
    file(STRINGS "${source}" hits REGEX "#[ \t]*include[ \t]*[<\"](gtk/|gdk/|webkit|JavaScriptCore|platform/gtk/)")
    if(hits)
        message(SEND_ERROR "${source}: ${hits}")
    endif()
endforeach()
