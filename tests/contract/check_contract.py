"""Checks real messages and answers of the board against docs/openapi.yaml
and docs/schemas/*.json.

  check_contract.py paths DOCS        the paths docs/openapi.yaml names, one a line
  check_contract.py check DOCS CASES  validates the cases (a JSON array) the test wrote

A case is {"what", "kind": "mqtt", "schema", "instance", "expect"} or
{"what", "kind": "http", "method", "path", "status", "content_type",
"headers" (names in lower case), "body" (parsed JSON or null), "expect"};
"expect" is "valid" or "invalid" (a case made wrong on purpose, which the
schemas must refuse).

Run it with Debian's /usr/bin/python3: it needs python3-jsonschema and
python3-yaml.
"""
import json
import os
import pathlib
import re
import sys

try:
    import yaml
except ImportError:
    sys.exit("python3-yaml is not installed: apt-get install python3-yaml (bash tools/board.sh test installs it)")
try:
    import jsonschema
except ImportError:
    sys.exit("python3-jsonschema is not installed: apt-get install python3-jsonschema "
             "(bash tools/board.sh test installs it)")


# The board's file; ANDON_OPENAPI_FILE names another beside it (the plant view's).
OPENAPI_FILE = os.environ.get("ANDON_OPENAPI_FILE", "openapi.yaml")


def load_openapi(docs):
    with open(docs / OPENAPI_FILE, encoding="utf-8") as f:
        return yaml.safe_load(f)


def schema_store(docs):
    """Every schema file by its file URI, so that a $ref between them, or from
    the OpenAPI file, never reaches for the network."""
    store = {}
    for path in sorted((docs / "schemas").glob("*.json")):
        with open(path, encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        store[path.resolve().as_uri()] = schema
    return store


def validate(schema, base_uri, store, instance):
    """The faults of `instance` against `schema`, whose $refs are relative to base_uri."""
    resolver = jsonschema.RefResolver(base_uri=base_uri, referrer=schema, store=store)
    validator = jsonschema.Draft202012Validator(schema, resolver=resolver)
    return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(top)", e.message)
            for e in validator.iter_errors(instance)]


def template_regex(template):
    parts = re.split(r"(\{[^}]+\})", template)
    return re.compile("^" + "".join("[^/]+" if p.startswith("{") else re.escape(p) for p in parts) + "$")


def deref(openapi, node):
    """An object of the OpenAPI file with its local $ref followed."""
    while isinstance(node, dict) and node.get("$ref", "").startswith("#/"):
        target = openapi
        for key in node["$ref"][2:].split("/"):
            target = target[key.replace("~1", "/").replace("~0", "~")]
        node = target
    return node


def header_value(schema, text):
    return int(text) if schema.get("type") == "integer" and re.fullmatch(r"[0-9]+", text) else text


def check_http(case, openapi, docs, store):
    faults = []
    error_uri = (docs / "schemas" / "error.json").resolve().as_uri()
    error_schema = store[error_uri]
    status = case["status"]
    body = case["body"]
    template = next((t for t in openapi["paths"] if template_regex(t).match(case["path"])), None)
    method = "get" if case["method"] in ("GET", "HEAD") else case["method"].lower()
    operation = openapi["paths"][template].get(method) if template else None
    response = deref(openapi, operation["responses"].get(str(status))) if operation else None
    if response is None:
        # What no operation describes: an unknown path, another method, the
        # connection guard's answers. Only an error in the common shape may come.
        if status < 400:
            return ["%d for %s %s, which docs/openapi.yaml does not describe" % (status, case["method"], case["path"])]
        if case["content_type"] != "application/json" or body is None:
            return ["error %d is not JSON" % status]
        return validate(error_schema, error_uri, store, body)
    content = response.get("content", {})
    if case["content_type"] not in content:
        faults.append("content type %r, not one of %s" % (case["content_type"], sorted(content)))
    elif case["method"] != "HEAD" and (body is not None or case["content_type"] == "application/json"):
        schema = content[case["content_type"]].get("schema", {})
        base = (docs / OPENAPI_FILE).resolve().as_uri()
        faults += validate(schema, base, store, body)
    for name, header in response.get("headers", {}).items():
        header = deref(openapi, header)
        value = case["headers"].get(name.lower())
        if value is None:
            if header.get("required"):
                faults.append("no header %s" % name)
            continue
        faults += ["header %s: %s" % (name, f) for f in validate(header.get("schema", {}), "", store,
                                                                 header_value(header.get("schema", {}), value))]
    return faults


def check(docs, cases_file):
    openapi = load_openapi(docs)
    store = schema_store(docs)
    with open(cases_file, encoding="utf-8") as f:
        cases = json.load(f)
    failures = 0
    for case in cases:
        if case["kind"] == "mqtt":
            uri = (docs / "schemas" / case["schema"]).resolve().as_uri()
            if uri not in store:
                faults = ["no schema %s" % case["schema"]]
            else:
                faults = validate(store[uri], uri, store, case["instance"])
        else:
            faults = check_http(case, openapi, docs, store)
        if case.get("expect", "valid") == "valid" and faults:
            failures += 1
            print("FAIL %s:\n  %s" % (case["what"], "\n  ".join(faults)))
        elif case.get("expect") == "invalid" and not faults:
            failures += 1
            print("FAIL %s: accepted, but the schemas must refuse it" % case["what"])
    print("%d cases, %d failed" % (len(cases), failures))
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "paths":
        for path in load_openapi(pathlib.Path(argv[2]))["paths"]:
            print(path)
        return 0
    if len(argv) == 4 and argv[1] == "check":
        return check(pathlib.Path(argv[2]), argv[3])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
