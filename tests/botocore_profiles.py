"""Prints, as one JSON list, what botocore reads from each AWS config file <folder>/0 to
<folder>/<count - 1> (arguments: folder count): null when it refuses the file, else for each
profile its keys and values (as read, before nested values are split) and the tanrel_org of its
own section (not inherited from [DEFAULT])."""
import configparser
import json
import os
import sys

import botocore.configloader as loader
import botocore.exceptions


def read(path):
    try:
        loader.load_config(path)
    except botocore.exceptions.ConfigParseError:
        return None
    profiles = loader.build_profile_map(loader.raw_config_parse(path, parse_subsections=False))["profiles"]
    # The same file with [DEFAULT] as an ordinary section: each section's own keys alone.
    own = configparser.RawConfigParser(default_section="\0", strict=False)
    own.read([path])
    own_profiles = loader.build_profile_map({s: dict(own[s]) for s in own.sections()})["profiles"]
    return {name: {"options": options, "org": own_profiles.get(name, {}).get("tanrel_org")}
            for name, options in profiles.items()}


json.dump([read(os.path.join(sys.argv[1], str(i))) for i in range(int(sys.argv[2]))], sys.stdout)
